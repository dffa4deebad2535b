// SPDX-License-Identifier: MIT
// Between an 8-bit table set and the fixed-width forms (koi8-r to and from utf-16le, ...),
// over the same choice of unit width and order as the UTF-8 paths (wide_units.hpp): each byte
// is one unit and each unit one byte, looked up in a map of the pair four at a time, or 16 at
// a time (SSE2) in runs of the bytes the set reads as their own values. What a map or the
// table lacks, surrogates, U+FFFE and U+FFFF, the first unit of a marked form and a unit cut
// short go to the steps at that character, so the answer stays the modules'.
// Measured gain over the steps, which call the UTF-16 modules' slots for every character
// (bench/lib_compare, 20 MB, medians of five rounds): koi8-r to utf-16le 193 to 1689 MB/s,
// utf-16le to koi8-r 325 to 1902, iso-8859-1 to utf-16le 193 to 3688, utf-16le to iso-8859-1
// 323 to 7000 (the last two all in blocks of 16).
#ifndef QELICONV_HOST_PATHS_TABLE8_WIDE_HPP
#define QELICONV_HOST_PATHS_TABLE8_WIDE_HPP

#include <algorithm>
#include <memory>

#include "../loop.hpp"
#include "utf8_to_wide.hpp"
#include "wide_to_utf8.hpp"
#include "wide_units.hpp"

namespace qel::host::paths {

namespace table8_wide {

constexpr uint16_t none = 0xFFFF;  // the steps take it: no form carries U+FFFF

// Each byte's unit, `none` where the steps must take the byte; the bytes below `as_is` are
// their own value (0x80 for a set that keeps ASCII, 0x100 for iso-8859-1, 0 for EBCDIC).
struct units_map : path_maps {
  uint16_t units[256];
  unsigned as_is;
};

// The set's pages, and `as_is` as above, from which its bytes and values agree both ways.
struct pages_map : path_maps {
  const uint16_t* const* pages;
  unsigned as_is;
};

// The bytes from 0 up that the set reads as their own value and writes back so.
inline unsigned as_is_of(const charset_table* t) {
  const unsigned limit = t->code_bits == 7 ? 0x80 : 0x100;
  unsigned b = 0;
  while (b < limit && t->map_to_ucs(uint16_t(b)) == b && t->from_ucs[0] && t->from_ucs[0][b] == b)
    ++b;
  return b == 0 ? 0 : b < 0x80 ? 0 : b < 0x100 ? 0x80 : 0x100;
}

#if defined(__SSE2__)
// Whether the 16 bytes, or the 16-bit lanes, are all below `as_is` (0x80 or 0x100).
[[gnu::always_inline]] inline bool below8(__m128i v, unsigned as_is) {
  return as_is == 0x100 || _mm_movemask_epi8(v) == 0;
}
[[gnu::always_inline]] inline bool below16(__m128i v, unsigned as_is) {
  const __m128i over = _mm_subs_epu16(v, _mm_set1_epi16(int16_t(as_is - 1)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}
#endif

inline bool carried(uint32_t u) { return u - 0xD800 >= 0x800 && u < 0xFFFE; }

struct reading {
  static constexpr bool avx2_units4 = false;
  template <unsigned Bytes, bool Low, bool Avx2>
  static size_t convert(io& c, size_t max, const units_map* m) {
    const uint16_t* map = m->units;
    const unsigned char* p = c.ip;
    unsigned char* o = c.op;
    const size_t n = std::min({c.ileft, c.oleft / Bytes, max});
    size_t k = 0;
#if defined(__SSE2__)
    // Runs of bytes that are their own value (ASCII, all of iso-8859-1), widened 16 at a time.
    if (m->as_is && k + 16 <= n && p[0] < m->as_is && p[1] < m->as_is)
      for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        if (!below8(v, m->as_is)) break;
        utf8_in::ascii_block<Bytes, Low>(p + k, o + Bytes * k);
      }
#endif
    for (; k + 4 <= n; k += 4) {
      const uint16_t u0 = map[p[k]], u1 = map[p[k + 1]], u2 = map[p[k + 2]], u3 = map[p[k + 3]];
      if ((u0 == none) | (u1 == none) | (u2 == none) | (u3 == none)) break;
      wide::put<Bytes, Low>(o + Bytes * k, u0);
      wide::put<Bytes, Low>(o + Bytes * (k + 1), u1);
      wide::put<Bytes, Low>(o + Bytes * (k + 2), u2);
      wide::put<Bytes, Low>(o + Bytes * (k + 3), u3);
    }
    for (; k < n && map[p[k]] != none; ++k) wide::put<Bytes, Low>(o + Bytes * k, map[p[k]]);
    c.advance(p + k, o + Bytes * k);
    return k;
  }
};

[[gnu::always_inline]] inline unsigned byte_of(const uint16_t* const* pages, uint32_t u) {
  if (!carried(u)) return none;
  const uint16_t* page = pages[u >> 8];
  return page ? page[u & 0xFF] : none;
}

struct writing {
  static constexpr bool avx2_units4 = false;
  template <unsigned Bytes, bool Low, bool Avx2>
  static size_t convert(io& c, size_t max, const pages_map* m) {
    const uint16_t* const* pages = m->pages;
    const unsigned char* p = c.ip;
    unsigned char* o = c.op;
    const size_t n = std::min({c.ileft / Bytes, c.oleft, max});
    size_t k = 0;
#if defined(__SSE2__)
    // Runs of values that are their own byte, narrowed 16 at a time.
    if (m->as_is && k + 16 <= n && wide::get<Bytes, Low>(p) < m->as_is)
      for (; k + 16 <= n; k += 16) {
        const __m128i a = utf8_out::load8<Bytes, Low>(p + Bytes * k);
        const __m128i b = utf8_out::load8<Bytes, Low>(p + Bytes * (k + 8));
        if (!below16(a, m->as_is) || !below16(b, m->as_is)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(a, b));
      }
#endif
    // A unit above U+FFFF (from 32-bit units) takes the steps: the pages end there.
    auto unit = [&](size_t i) {
      const uint32_t u = wide::get<Bytes, Low>(p + Bytes * i);
      return Bytes == 4 && u > 0xFFFF ? unsigned(none) : byte_of(pages, u);
    };
    for (; k + 4 <= n; k += 4) {
      const unsigned b0 = unit(k), b1 = unit(k + 1), b2 = unit(k + 2), b3 = unit(k + 3);
      if ((b0 | b1 | b2 | b3) > 0xFF) break;
      o[k] = static_cast<unsigned char>(b0);
      o[k + 1] = static_cast<unsigned char>(b1);
      o[k + 2] = static_cast<unsigned char>(b2);
      o[k + 3] = static_cast<unsigned char>(b3);
    }
    for (unsigned b; k < n && (b = unit(k)) <= 0xFF; ++k) o[k] = static_cast<unsigned char>(b);
    c.advance(p + Bytes * k, o + k);
    return k;
  }
};

}  // namespace table8_wide

// From an 8-bit table set to the form of codec To, whose step for the character the loop
// leaves is Enc.
template <codec To, class Enc>
struct table8_to_wide {
  using dec = dec_table8;
  using enc = Enc;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* src = static_cast<const charset_table*>(cd->from->state);
    auto m = std::make_unique<table8_wide::units_map>();
    const unsigned limit = src->code_bits == 7 ? 0x80 : 0x100;
    for (unsigned b = 0; b < 256; ++b) {
      const uint16_t u = b < limit ? src->map_to_ucs(uint16_t(b)) : UCS_BAD_CHAR;
      m->units[b] = u != UCS_BAD_CHAR && table8_wide::carried(u) ? u : table8_wide::none;
    }
    m->as_is = table8_wide::as_is_of(src);
    return m;
  }

  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    const auto& m = static_cast<const table8_wide::units_map&>(*cd->maps);
    return wide::run_in_order<table8_wide::reading>(wide::order_of<To>(cd->to_side()), c, max, &m);
  }
};

// From the form of codec From, whose step for the unit the loop leaves is Dec, to an 8-bit
// table set: its own pages.
template <codec From, class Dec>
struct wide_to_table8 {
  using dec = Dec;
  using enc = enc_table8;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    auto m = std::make_unique<table8_wide::pages_map>();
    m->pages = dst->from_ucs;
    m->as_is = table8_wide::as_is_of(dst);
    return m;
  }

  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    const auto& m = static_cast<const table8_wide::pages_map&>(*cd->maps);
    return wide::run_in_order<table8_wide::writing>(wide::order_of<From>(cd->from_side()), c, max,
                                                    &m);
  }
};

}  // namespace qel::host::paths

#endif
