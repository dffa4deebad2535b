// SPDX-License-Identifier: MIT
// Framework for the 16-bit table modules, the indexes of pointers: a module gives its values
// by pointer; the from-UCS pages (lowest pointer first), the further pointers of a value, the
// BMP view of the charset_table and the exported record are derived here at compile time.
#ifndef QELICONV_POINTER_MODULE_HPP
#define QELICONV_POINTER_MODULE_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#ifndef QEL_EXPORT
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

namespace qel {

template <const auto& ToUcs>
struct pointer_index {
  static constexpr uint32_t count = uint32_t(ToUcs.size());

  static constexpr bool valid() {
    if (count == 0 || count >= UCS_BAD_CHAR) return false;
    for (uint32_t u : ToUcs) {
      if (u == UCS_BAD_CHAR) continue;
      if (u == 0xFFFF || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return true;
  }
  static_assert(valid(), "index holds a value that is no character");

  static constexpr uint32_t page_count = [] {
    uint32_t top = 0;
    for (uint32_t u : ToUcs)
      if (u != UCS_BAD_CHAR) top = std::max(top, u >> 8);
    return std::max<uint32_t>(top + 1, 256);  // the BMP view reads 256 pages unchecked
  }();

  static constexpr std::array<int, page_count> slots = [] {
    std::array<int, page_count> s{};
    for (auto& e : s) e = -1;
    for (uint32_t u : ToUcs)
      if (u != UCS_BAD_CHAR) s[u >> 8] = 0;
    int n = 0;
    for (auto& e : s)
      if (e == 0) e = n++;
    return s;
  }();
  static constexpr size_t pages_present = [] {
    size_t n = 0;
    for (int s : slots) n += s >= 0;
    return n;
  }();

  using page = std::array<uint16_t, 256>;
  static constexpr std::array<page, pages_present> pages = [] {
    std::array<page, pages_present> out{};
    for (auto& p : out)
      for (auto& e : p) e = UCS_BAD_CHAR;
    for (uint32_t c = count; c-- > 0;) {  // descending: the lowest pointer wins
      uint32_t u = ToUcs[c];
      if (u != UCS_BAD_CHAR) out[slots[u >> 8]][u & 0xFF] = uint16_t(c);
    }
    return out;
  }();
  static constexpr std::array<const uint16_t*, page_count> page_ptrs = [] {
    std::array<const uint16_t*, page_count> p{};
    for (uint32_t i = 0; i < page_count; ++i)
      p[i] = slots[i] >= 0 ? pages[slots[i]].data() : nullptr;
    return p;
  }();

  static constexpr uint16_t lowest(uint32_t u) { return pages[slots[u >> 8]][u & 0xFF]; }
  static constexpr size_t more_count = [] {
    size_t n = 0;
    for (uint32_t c = 0; c < count; ++c) n += ToUcs[c] != UCS_BAD_CHAR && lowest(ToUcs[c]) != c;
    return n;
  }();
  // One unused entry when there are none, so that the array has an address.
  static constexpr std::array<pointer_more, more_count ? more_count : 1> more = [] {
    std::array<pointer_more, more_count ? more_count : 1> m{};
    size_t n = 0;
    for (uint32_t c = 0; c < count; ++c)
      if (ToUcs[c] != UCS_BAD_CHAR && lowest(ToUcs[c]) != c) m[n++] = {ToUcs[c], c};
    std::sort(m.begin(), m.begin() + n, [](const pointer_more& a, const pointer_more& b) {
      return a.ucs != b.ucs ? a.ucs < b.ucs : a.pointer < b.pointer;
    });
    return m;
  }();

  static constexpr pointer_table whole = {
      count, ToUcs.data(), page_count, page_ptrs.data(), uint32_t(more_count), more.data()};

  static uint16_t map_from_ucs(uint16_t ucs) {
    const uint16_t* p = page_ptrs[ucs >> 8];
    return p ? p[ucs & 0xFF] : uint16_t(UCS_BAD_CHAR);
  }
  static uint16_t map_to_ucs(uint16_t code) {
    uint32_t u = code < count ? ToUcs[code] : UCS_BAD_CHAR;
    return u <= 0xFFFF ? uint16_t(u) : uint16_t(UCS_BAD_CHAR);
  }
};

}  // namespace qel

// Expands to the exported record of a 16-bit table; TO_UCS is a constexpr std::array of
// uint32_t values by pointer in the module's anonymous namespace.
#define QEL_POINTER_TABLE_MODULE(NAME, TO_UCS)                                                \
  namespace {                                                                                 \
  constexpr const char* const qel_names[] = {NAME, nullptr};                                  \
  using qel_index = qel::pointer_index<TO_UCS>;                                               \
  constexpr charset_table qel_charset = {qel_names,                                           \
                                         16,                                                  \
                                         qel_index::page_ptrs.data(),                         \
                                         &qel_index::whole,                                   \
                                         &qel_index::map_from_ucs,                            \
                                         &qel_index::map_to_ucs};                             \
  }                                                                                           \
  extern "C" {                                                                                \
  QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CCS, &qel_iconv_mod_noevent, \
                                                     nullptr, &qel_charset};                  \
  }                                                                                           \
  static_assert(true)

#endif
