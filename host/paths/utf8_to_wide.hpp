// SPDX-License-Identifier: MIT
// From UTF-8 to the fixed-width forms (utf-16, utf-16be/le, the UCS-2 and UCS-4 forms,
// utf-32*, wchar_t), one template over the unit's width and order. ASCII runs are widened
// 16 bytes at a time (32 with AVX2, chosen at run time), runs of two-byte sequences
// (Cyrillic, Greek) checked and converted 8 at a time, and the other one-, two- and
// three-byte sequences (CJK) read in a loop of their own; with AVX2, text of mixed lengths
// goes in blocks (utf8_to_wide_avx2.hpp). The rest (the first character of a marked form,
// four-byte sequences into 16-bit units, anything invalid or a target lacks, output too
// small) goes to the steps at that character. What this loop takes every form carries, so the
// answer stays the modules'. Measured gain over the steps (bench/lib_compare, 20 MB, medians
// of three interleaved runs of three rounds): utf-8 to utf-16 173 to 1335 MB/s on Latin
// prose, 256 to 570 on Cyrillic, 403 to 1117 on Chinese; to utf-32 297 to 1080. To
// iso-10646-ucs-2, over the SSE2 ASCII runs inside the steps that served it alone: 604 to 638
// on mixed text, 1139 to 1245 on Latin, where most runs of ASCII are shorter than a block.
#ifndef QELICONV_HOST_PATHS_UTF8_TO_WIDE_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_WIDE_HPP

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "../loop.hpp"
#include "utf8_to_wide_avx2.hpp"
#include "wide_units.hpp"

namespace qel::host::paths {

namespace utf8_in {

// Widens the 16 bytes at p (16 characters fit): the ASCII characters before the first other
// byte, 16 if there is none (the block is written whole and overwritten after).
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline size_t ascii_block(const unsigned char* p, unsigned char* o) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i lo = Low ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v);
  __m128i hi = Low ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v);
  if constexpr (Bytes == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), hi);
  } else {
    __m128i q[4] = {Low ? _mm_unpacklo_epi16(lo, zero) : _mm_unpacklo_epi16(zero, lo),
                    Low ? _mm_unpackhi_epi16(lo, zero) : _mm_unpackhi_epi16(zero, lo),
                    Low ? _mm_unpacklo_epi16(hi, zero) : _mm_unpacklo_epi16(zero, hi),
                    Low ? _mm_unpackhi_epi16(hi, zero) : _mm_unpackhi_epi16(zero, hi)};
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), q[i]);
  }
  const unsigned m = unsigned(_mm_movemask_epi8(v));
  return m ? unsigned(__builtin_ctz(m)) : 16;
#else
  size_t k = 0;
  for (; k < 16 && p[k] < 0x80; ++k) wide::put<Bytes, Low>(o + Bytes * k, p[k]);
  return k;
#endif
}

// Widens the ASCII at p while whole blocks fit in `limit` characters: the characters done.
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline size_t ascii_sse2(const unsigned char* p, unsigned char* o,
                                                size_t limit) {
  size_t k = 0;
  for (; k + 16 <= limit; k += 16)
    if (const size_t n = ascii_block<Bytes, Low>(p + k, o + Bytes * k); n < 16) return k + n;
  return k;
}

#if defined(__x86_64__)
template <unsigned Bytes, bool Low>
[[gnu::target("avx2"), gnu::noinline]] size_t ascii_avx2(const unsigned char* p, unsigned char* o,
                                                         size_t limit) {
  size_t k = 0;
  for (; k + 32 <= limit; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    unsigned char* w = o + Bytes * k;
    for (int i = 0; i < int(Bytes == 2 ? 2 : 4); ++i) {
      __m256i u;
      if constexpr (Bytes == 2) {
        u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16 * i)));
        if (!Low) u = _mm256_slli_epi16(u, 8);
      } else {
        u = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k + 8 * i)));
        if (!Low) u = _mm256_slli_epi32(u, 24);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + 32 * i), u);
    }
    if (const unsigned m = unsigned(_mm256_movemask_epi8(v))) return k + unsigned(__builtin_ctz(m));
  }
  return k + ascii_sse2<Bytes, Low>(p + k, o + Bytes * k, limit - k);
}
#endif

// Two-byte sequences, 8 to a block of 16 bytes, while whole blocks of them fit in `limit`
// characters (and 2 * limit bytes): the characters done.
template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline size_t pairs_sse2(const unsigned char* p, unsigned char* o,
                                                size_t limit) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i low_byte = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
  for (; k + 8 <= limit; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
    const __m128i lead = _mm_and_si128(v, low_byte), trail = _mm_srli_epi16(v, 8);
    const __m128i ok = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi16(lead, _mm_set1_epi16(0xC1)),
                      _mm_cmplt_epi16(lead, _mm_set1_epi16(0xE0))),
        _mm_cmpeq_epi16(_mm_and_si128(trail, _mm_set1_epi16(0xC0)), _mm_set1_epi16(0x80)));
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    __m128i u = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, _mm_set1_epi16(0x1F)), 6),
                             _mm_and_si128(trail, _mm_set1_epi16(0x3F)));
    if (!Low) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
    unsigned char* w = o + Bytes * k;
    if constexpr (Bytes == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), u);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                       Low ? _mm_unpacklo_epi16(u, zero) : _mm_unpacklo_epi16(zero, u));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16),
                       Low ? _mm_unpackhi_epi16(u, zero) : _mm_unpackhi_epi16(zero, u));
    }
  }
#endif
  return k;
}

inline bool trail(unsigned char b) { return (b & 0xC0) == 0x80; }

// The characters left after a full first block from which the AVX2 loop pays for its call.
constexpr size_t long_run = 64;

// The loop: the characters converted from c's input to its output, at most `max`. Each
// character is one unit (four-byte sequences only into 32-bit units), so the output's end
// counts both the room and `max`; the common case, one character, checks nothing else.
template <unsigned Bytes, bool Low, bool Avx2>
size_t convert(io& c, size_t max) {
  const unsigned char* p = c.ip;
  const unsigned char* const end = p + c.ileft;
  unsigned char* o = c.op;
  unsigned char* const oend = o + Bytes * std::min(c.oleft / Bytes, max);
  [[maybe_unused]] const unsigned char* retry = p;
  [[maybe_unused]] size_t skip = 6;
  while (p < end && o < oend) {
    const size_t in = size_t(end - p);
    const unsigned b0 = p[0];
    uint32_t u;
    if (b0 < 0x80) {
      // The first block inline, even for one space between words (a block costs less than
      // the branch that would tell); a run that fills it goes on, to the AVX2 loop (out of
      // line) where a long stretch may follow.
      if (in >= 16 && size_t(oend - o) >= Bytes * 16) {
        size_t k = ascii_block<Bytes, Low>(p, o);
        if (k == 16) {
          const size_t limit = std::min(in, size_t(oend - o) / Bytes) - 16;
#if defined(__x86_64__)
          if (Avx2 && limit >= long_run)
            k += ascii_avx2<Bytes, Low>(p + 16, o + Bytes * 16, limit);
          else
#endif
            k += ascii_sse2<Bytes, Low>(p + 16, o + Bytes * 16, limit);
        }
        p += k;
        o += Bytes * k;
        continue;
      }
      wide::put<Bytes, Low>(o, b0);
      p += 1;
      o += Bytes;
      continue;
    }
#if defined(__x86_64__)
    // Past ASCII, the blocks of mixed lengths (the text's script, its spaces and marks).
    // After the blocks stop, or where a four-byte sequence (which ends them) is near, the
    // steps take the next 12 bytes, twice as many each time the blocks stopped soon, so that
    // text dense with what they leave pays for few blocks.
    if constexpr (Avx2) {
      if (p >= retry && in >= 16 && size_t(oend - o) >= Bytes * 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned four = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v)));
        if (four & 0xFFF) {
          skip = std::min(2 * skip, size_t(384));
          retry = p + skip;
        } else {
          size_t used;
          const size_t k = mixed_avx2<Bytes, Low>(p, in, o, size_t(oend - o) / Bytes, used);
          p += used;
          o += Bytes * k;
          skip = used >= 96 ? 12 : std::min(2 * skip, size_t(384));
          retry = p + skip;
          continue;
        }
      }
    }
#endif
    if (b0 - 0xC2 < 0x1E) {
      if (in < 2 || !trail(p[1])) break;
      // A run of them (Cyrillic, Greek words), not one accented letter among ASCII.
      if (in >= 16 && p[2] - 0xC2u < 0x1E && p[14] - 0xC2u < 0x1E &&
          size_t(oend - o) >= Bytes * 8) {
        const size_t k = pairs_sse2<Bytes, Low>(p, o, std::min(in / 2, size_t(oend - o) / Bytes));
        if (k > 0) {
          p += 2 * k;
          o += Bytes * k;
          continue;
        }
      }
      wide::put<Bytes, Low>(o, (b0 & 0x1F) << 6 | (p[1] & 0x3F));
      p += 2;
      o += Bytes;
      continue;
    }
    size_t used;
    if ((b0 & 0xF0) == 0xE0) {
      if (in < 3 || !trail(p[1]) || !trail(p[2])) break;
      u = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (u < 0x800 || u - 0xD800 < 0x800 || u >= 0xFFFE) break;
      used = 3;
    } else if (Bytes == 4 && b0 - 0xF0 < 5) {
      if (in < 4 || !trail(p[1]) || !trail(p[2]) || !trail(p[3])) break;
      u = (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      if (u - 0x10000 >= 0x100000) break;
      used = 4;
    } else {
      break;
    }
    wide::put<Bytes, Low>(o, u);
    p += used;
    o += Bytes;
  }
  const size_t done = size_t(o - c.op) / Bytes;
  c.advance(p, o);
  return done;
}

}  // namespace utf8_in

// To the form of codec To, whose step for the character the loop leaves is Enc.
template <codec To, class Enc>
struct utf8_to_wide {
  using dec = dec_utf8;
  using enc = Enc;
  struct loop {
    static constexpr bool avx2_units4 = true;
    template <unsigned Bytes, bool Low, bool Avx2>
    static size_t convert(io& c, size_t max) {
      return utf8_in::convert<Bytes, Low, Avx2>(c, max);
    }
  };
  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    return wide::run_in_order<loop>(wide::order_of<To>(cd->to_side()), c, max);
  }
};

}  // namespace qel::host::paths

#endif
