// SPDX-License-Identifier: MIT
// Framework for table modules: a module gives its to-UCS table (and, where the set has
// them, the values several codes share and its one-way from-UCS entries); the from-UCS
// pages, the lookups and the exported record are derived here at compile time.
#ifndef QELICONV_CHARSET_MODULE_HPP
#define QELICONV_CHARSET_MODULE_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <array>
#include <cstddef>
#include <cstdint>

#ifndef QEL_EXPORT
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

namespace qel {

using to_ucs_7 = std::array<uint16_t, 128>;
using to_ucs_8 = std::array<uint16_t, 256>;
using row_14 = std::array<uint16_t, 128>;
using to_ucs_14 = std::array<const uint16_t*, 128>;

// A from-UCS entry with no to-UCS counterpart: `ucs` encodes to `code`.
struct one_way {
  uint16_t ucs;
  uint16_t code;
};

inline constexpr std::array<uint16_t, 0> no_shared{};
inline constexpr std::array<one_way, 0> no_one_way{};

template <class T>
struct width_of;
template <>
struct width_of<to_ucs_7> {
  static constexpr int bits = 7;
};
template <>
struct width_of<to_ucs_8> {
  static constexpr int bits = 8;
};
template <>
struct width_of<to_ucs_14> {
  static constexpr int bits = 14;
};

// `Shared` lists the UCS values that several codes decode to; they encode from the highest
// of those codes, or from the one a `OneWay` entry names among them. Any other value found at
// two codes is a mistake and fails to compile.
template <const auto& ToUcs, const auto& Shared, const auto& OneWay>
struct table {
  static constexpr int bits = width_of<std::remove_cvref_t<decltype(ToUcs)>>::bits;
  static constexpr uint32_t code_limit = bits == 7 ? 0x80 : bits == 8 ? 0x100 : 0x8000;

  static constexpr uint16_t lookup(uint16_t code) {
    if constexpr (bits == 14) {
      if (code & 0x8080) return UCS_BAD_CHAR;
      const uint16_t* row = ToUcs[code >> 8];
      return row ? row[code & 0x7F] : UCS_BAD_CHAR;
    } else {
      return code < code_limit ? ToUcs[code] : UCS_BAD_CHAR;
    }
  }

  static constexpr bool is_shared(uint16_t ucs) {
    for (uint16_t s : Shared)
      if (s == ucs) return true;
    return false;
  }

  static constexpr bool valid() {
    std::array<uint8_t, 0x10000> seen{};
    for (uint32_t c = 0; c < code_limit; ++c) {
      uint16_t u = lookup(uint16_t(c));
      if (u == 0xFFFF) return false;  // never stored
      if (u == UCS_BAD_CHAR) continue;
      if (seen[u] && !is_shared(u)) return false;  // undeclared duplicate
      if (seen[u] < 2) ++seen[u];
    }
    for (uint16_t s : Shared)
      if (seen[s] < 2) return false;  // declared but not shared
    for (const one_way& w : OneWay) {
      if (w.ucs >= UCS_BAD_CHAR || w.code >= code_limit || lookup(w.code) == UCS_BAD_CHAR)
        return false;
      if (bits == 14 && (w.code & 0x8080)) return false;
      // It may override a real code only to choose another of a shared value's codes.
      if (seen[w.ucs] && !(seen[w.ucs] > 1 && lookup(w.code) == w.ucs)) return false;
    }
    return true;
  }
  static_assert(valid(), "to-UCS table breaks a table rule");

  static constexpr std::array<uint16_t, 0x10000> inverse() {
    std::array<uint16_t, 0x10000> inv{};
    for (auto& e : inv) e = UCS_BAD_CHAR;
    for (uint32_t c = 0; c < code_limit; ++c) {  // ascending: the highest code wins
      uint16_t u = lookup(uint16_t(c));
      if (u != UCS_BAD_CHAR) inv[u] = uint16_t(c);
    }
    for (const one_way& w : OneWay) inv[w.ucs] = w.code;
    return inv;
  }

  static constexpr std::array<int, 256> page_slots() {
    auto inv = inverse();
    std::array<int, 256> slot{};
    int n = 0;
    for (int p = 0; p < 256; ++p) {
      slot[p] = -1;
      for (int i = 0; i < 256; ++i)
        if (inv[p * 256 + i] != UCS_BAD_CHAR) {
          slot[p] = n++;
          break;
        }
    }
    return slot;
  }
  static constexpr std::array<int, 256> slots = page_slots();

  static constexpr size_t page_count() {
    size_t n = 0;
    for (int s : slots) n += s >= 0;
    return n;
  }
  // Page 0 comes first where it is present; a set of braille patterns alone has none.
  static_assert(bits == 14 || slots[0] <= 0, "page 0 must come first");

  using page = std::array<uint16_t, 256>;
  static constexpr std::array<page, page_count()> build_pages() {
    auto inv = inverse();
    std::array<page, page_count()> out{};
    for (int p = 0; p < 256; ++p)
      if (slots[p] >= 0)
        for (int i = 0; i < 256; ++i) out[slots[p]][i] = inv[p * 256 + i];
    return out;
  }
  static constexpr std::array<page, page_count()> pages = build_pages();

  static constexpr std::array<const uint16_t*, 256> build_page_ptrs() {
    std::array<const uint16_t*, 256> ptrs{};
    for (int p = 0; p < 256; ++p) ptrs[p] = slots[p] >= 0 ? pages[slots[p]].data() : nullptr;
    return ptrs;
  }
  static constexpr std::array<const uint16_t*, 256> page_ptrs = build_page_ptrs();

  static uint16_t map_from_ucs(uint16_t ucs) {
    const uint16_t* page = page_ptrs[ucs >> 8];
    return page ? page[ucs & 0xFF] : uint16_t(UCS_BAD_CHAR);
  }
  static uint16_t map_to_ucs(uint16_t code) { return lookup(code); }
};

}  // namespace qel

// Expands to the module's exported record. TO_UCS, SHARED and ONE_WAY are constexpr
// objects of the module's anonymous namespace.
#define QEL_TABLE_MODULE_EX(NAME, TO_UCS, SHARED, ONE_WAY)                                    \
  namespace {                                                                                 \
  constexpr const char* const qel_names[] = {NAME, nullptr};                                  \
  using qel_table = qel::table<TO_UCS, SHARED, ONE_WAY>;                                      \
  constexpr charset_table qel_charset = {                                                     \
      qel_names,     qel_table::bits,          qel_table::page_ptrs.data(),                   \
      TO_UCS.data(), &qel_table::map_from_ucs, &qel_table::map_to_ucs};                       \
  }                                                                                           \
  extern "C" {                                                                                \
  QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CCS, &qel_iconv_mod_noevent, \
                                                     nullptr, &qel_charset};                  \
  }                                                                                           \
  static_assert(true)

#define QEL_TABLE_MODULE(NAME, TO_UCS) \
  QEL_TABLE_MODULE_EX(NAME, TO_UCS, qel::no_shared, qel::no_one_way)

#endif
