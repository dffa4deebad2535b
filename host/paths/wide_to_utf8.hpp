// SPDX-License-Identifier: MIT
// From the fixed-width forms (utf-16, utf-16be/le, the UCS-2 and UCS-4 forms, utf-32*,
// wchar_t) to UTF-8, one template over the unit's width and order. ASCII runs are narrowed
// 16 units at a time (32 16-bit units with AVX2, chosen at run time), runs of units below
// U+0800 (Cyrillic, Greek) written 8 at a time, the other BMP characters (CJK) and, from
// 32-bit units, the rest of Unicode in a loop of their own. With AVX2, text of mixed
// lengths goes in blocks (wide_to_utf8_avx2.hpp).
// Surrogates, the values a form or UTF-8 refuses, the first unit of a marked form, a unit cut
// short and output too small go to the steps at that unit, so the answer stays the modules'.
#ifndef QELICONV_HOST_PATHS_WIDE_TO_UTF8_HPP
#define QELICONV_HOST_PATHS_WIDE_TO_UTF8_HPP

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "../loop.hpp"
#include "wide_to_utf8_avx2.hpp"
#include "wide_units.hpp"

namespace qel::host::paths {

namespace utf8_out {

#if defined(__SSE2__)
// 8 units at p as 16-bit lanes of their values; a value above 0x7FFF reads as a negative
// lane or 0x7FFF, which no test below takes.
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline __m128i load8(const unsigned char* p) {
  if constexpr (Bytes == 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return Low ? v : _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  } else {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    if (!Low) {
      const __m128i m16 = _mm_set1_epi32(0xFF0000), m8 = _mm_set1_epi32(0xFF00);
      auto swap = [&](__m128i x) {
        return _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(x, 24), _mm_and_si128(_mm_slli_epi32(x, 8), m16)),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 8), m8), _mm_srli_epi32(x, 24)));
      };
      a = swap(a);
      b = swap(b);
    }
    return _mm_packs_epi32(a, b);
  }
}
#endif

// Narrows the ASCII at p while whole blocks of 16 fit in `limit` units: the units done (the
// block holding the first other unit is written whole and overwritten after).
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline size_t ascii_sse2(const unsigned char* p, unsigned char* o,
                                                size_t limit) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi16(0x80), negative = _mm_set1_epi16(-1);
  for (; k + 16 <= limit; k += 16) {
    const __m128i a = load8<Bytes, Low>(p + Bytes * k),
                  b = load8<Bytes, Low>(p + Bytes * k + 8 * Bytes);
    const __m128i ok_a = _mm_and_si128(_mm_cmplt_epi16(a, below), _mm_cmpgt_epi16(a, negative));
    const __m128i ok_b = _mm_and_si128(_mm_cmplt_epi16(b, below), _mm_cmpgt_epi16(b, negative));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(a, b));
    const unsigned bad = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(ok_a, ok_b))) & 0xFFFF;
    if (bad) return k + unsigned(__builtin_ctz(bad));
  }
#else
  for (; k < limit; ++k) {
    const uint32_t u = wide::get<Bytes, Low>(p + Bytes * k);
    if (u >= 0x80) break;
    o[k] = static_cast<unsigned char>(u);
  }
#endif
  return k;
}

#if defined(__x86_64__)
template <bool Low>
[[gnu::target("avx2"), gnu::noinline]] size_t ascii_avx2(const unsigned char* p, unsigned char* o,
                                                         size_t limit) {
  size_t k = 0;
  // Read as little-endian lanes: a unit is ASCII when no bit above its low seven is set.
  const __m256i high = _mm256_set1_epi16(int16_t(Low ? 0xFF80 : 0x80FF));
  const __m256i zero = _mm256_setzero_si256();
  for (; k + 32 <= limit; k += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k + 32));
    const __m256i ok_a = _mm256_cmpeq_epi16(_mm256_and_si256(a, high), zero);
    const __m256i ok_b = _mm256_cmpeq_epi16(_mm256_and_si256(b, high), zero);
    if (!Low) {
      a = _mm256_srli_epi16(a, 8);
      b = _mm256_srli_epi16(b, 8);
    }
    // The packs work within 128-bit lanes: the quarters back in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k), bytes);
    const __m256i ok = _mm256_permute4x64_epi64(_mm256_packs_epi16(ok_a, ok_b), 0xD8);
    if (const unsigned bad = ~unsigned(_mm256_movemask_epi8(ok)))
      return k + unsigned(__builtin_ctz(bad));
  }
  return k + ascii_sse2<2, Low>(p + 2 * k, o + k, limit - k);
}
#endif

// Units from U+0080 to U+07FF, 8 to a block, written as their two bytes while whole blocks
// fit in `limit` units (and 2 * limit bytes of output): the units done.
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline size_t pairs_sse2(const unsigned char* p, unsigned char* o,
                                                size_t limit) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 8 <= limit; k += 8) {
    const __m128i u = load8<Bytes, Low>(p + Bytes * k);
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi16(u, _mm_set1_epi16(0x7F)),
                                     _mm_cmplt_epi16(u, _mm_set1_epi16(0x800)));
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
    const __m128i trail =
        _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k),
                     _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
  }
#endif
  return k;
}

// The loop: the characters converted from c's input to its output, at most `max`.
template <unsigned Bytes, bool Low, bool Avx2>
size_t convert(io& c, size_t max) {
  const unsigned char* p = c.ip;
  unsigned char* o = c.op;
  size_t units = c.ileft / Bytes, room = c.oleft, done = 0;
  [[maybe_unused]] const unsigned char* retry = p;
  [[maybe_unused]] size_t skip = 4;
  while (units > 0 && done < max) {
    const uint32_t u = wide::get<Bytes, Low>(p);
    const size_t limit = std::min({units, room, max - done});
    size_t k = 0, n;
#if defined(__x86_64__)
    // Past ASCII, the blocks of mixed lengths (the text's script, its spaces and marks).
    // After the blocks stop, the steps take the next 8 units, twice as many each time the
    // blocks stopped soon (text dense with what they leave: four-byte characters from
    // 32-bit units); and up to a surrogate near, which ends the loop at its pair.
    if constexpr (Avx2) {
      if constexpr (Bytes == 2) {
        if (u >= 0x80 && p >= retry && units >= 8) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const __m128i top = _mm_set1_epi16(int16_t(Low ? 0xF800 : 0x00F8));
          const unsigned pairs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(
              _mm_and_si128(v, top), _mm_set1_epi16(int16_t(Low ? 0xD800 : 0x00D8)))));
          if (pairs) retry = p + __builtin_ctz(pairs) + 2;
        }
      }
      if (u >= 0x80 && p >= retry && units >= 8 && max - done >= 8 && room >= 32) {
        k = mixed_avx2<Bytes, Low>(p, o, std::min(units, max - done), room, n);
        skip = k >= 64 ? 8 : std::min(2 * skip, size_t(256));
        retry = p + Bytes * (k + skip);
        if (k > 0) {
          p += Bytes * k;
          units -= k;
          o += n;
          room -= n;
          done += k;
          continue;
        }
      }
    }
#endif
    if (u < 0x80) {
      if (limit >= 16 && wide::get<Bytes, Low>(p + Bytes) < 0x80) {
#if defined(__x86_64__)
        if constexpr (Bytes == 2 && Avx2)
          k = ascii_avx2<Low>(p, o, limit);
        else
#endif
          k = ascii_sse2<Bytes, Low>(p, o, limit);
        n = k;
      }
      if (k == 0) {
        if (room < 1) break;
        o[0] = static_cast<unsigned char>(u);
        n = 1;
      }
    } else if (u < 0x800) {
      if (room < 2) break;
      if (units >= 8 && room >= 16 && max - done >= 8) {
        k = pairs_sse2<Bytes, Low>(p, o, std::min({units, room / 2, max - done}));
        n = 2 * k;
      }
      if (k == 0) {
        o[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        n = 2;
      }
    } else if (u < 0x10000) {
      if (u - 0xD800 < 0x800 || u >= 0xFFFE || room < 3) break;
      o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
      o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 3;
    } else {
      if (Bytes == 2 || u > 0x10FFFF || room < 4) break;
      o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
      o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 4;
    }
    if (k == 0) k = 1;
    p += Bytes * k;
    units -= k;
    o += n;
    room -= n;
    done += k;
  }
  c.advance(p, o);
  return done;
}

}  // namespace utf8_out

// From the form of codec From, whose step for the unit the loop leaves is Dec.
template <codec From, class Dec>
struct wide_to_utf8 {
  using dec = Dec;
  using enc = enc_utf8;
  struct loop {
    static constexpr bool avx2_units4 = true;
    template <unsigned Bytes, bool Low, bool Avx2>
    static size_t convert(io& c, size_t max) {
      return utf8_out::convert<Bytes, Low, Avx2>(c, max);
    }
  };
  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    return wide::run_in_order<loop>(wide::order_of<From>(cd->from_side()), c, max);
  }
};

}  // namespace qel::host::paths

#endif
