// SPDX-License-Identifier: MIT
// The AVX2 blocks of the loop from UTF-8 to the fixed-width forms (utf8_to_wide.hpp), for
// text of mixed lengths: a block of ASCII, of one- and two-byte characters (Latin, Cyrillic,
// Greek prose), of eight three-byte ones (CJK), and of any of these as the shuffles of
// utf8_shuffles.hpp read them. Each is checked whole and left whole to the steps where it
// holds anything else, so where they stop the steps find what they always found. Measured
// gain over the loop without them (bench/lib_compare, 20 MB, medians of three rounds): to
// utf-16 1255 to 1907 MB/s on Latin prose, 552 to 2195 on Cyrillic, 1099 to 1596 on Chinese;
// to utf-32 1099 to 1540 on Latin, 518 to 1923 on Cyrillic.
#ifndef QELICONV_HOST_PATHS_UTF8_TO_WIDE_AVX2_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_WIDE_AVX2_HPP

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "utf8_shuffles.hpp"

namespace qel::host::paths::utf8_in {

#if defined(__x86_64__)
// 8 16-bit values, or 4 32-bit ones, as units of the form.
template <unsigned Bytes, bool Low>
[[gnu::target("avx2"), gnu::always_inline]] inline void put8(unsigned char* o, __m128i u) {
  if constexpr (Bytes == 2) {
    if (!Low) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
  } else {
    __m256i w = _mm256_cvtepu16_epi32(u);
    if (!Low)
      w = _mm256_shuffle_epi8(
          w, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                              6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), w);
  }
}

template <unsigned Bytes, bool Low>
[[gnu::target("avx2"), gnu::always_inline]] inline void put4(unsigned char* o, __m128i u) {
  if constexpr (Bytes == 2) {
    put8<2, Low>(o, _mm_packus_epi32(u, u));  // the upper half is written over after
  } else {
    if (!Low)
      u = _mm_shuffle_epi8(u, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
  }
}

// Blocks of mixed one-, two- and three-byte characters while 16 bytes are left to read and 8
// characters (16 for the one- and two-byte blocks) fit in `limit`: the characters done, the
// bytes read in `used`. The general block: where characters end in its first 12 bytes
// selects a shuffle (shuffles::read) that puts each character's bytes in a lane; the lanes
// are then checked to be characters (a lead byte of their length, no overlong form,
// surrogate or U+FFFE/U+FFFF) and converted. A block that fails ends the loop, and the steps
// take it.
template <unsigned Bytes, bool Low>
[[gnu::target("avx2"), gnu::noinline]] size_t mixed_avx2(const unsigned char* p, size_t in,
                                                         unsigned char* o, size_t limit,
                                                         size_t& used) {
  const unsigned char* const p0 = p;
  const unsigned char* const last = p + in - 16;
  const auto& t = shuffles::read;
  size_t k = 0;
  while (p <= last && limit - k >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = unsigned(_mm_movemask_epi8(v));
    if (high == 0 && limit - k >= 16) {
      put8<Bytes, Low>(o + Bytes * k, _mm_unpacklo_epi8(v, _mm_setzero_si128()));
      put8<Bytes, Low>(o + Bytes * (k + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
      p += 16;
      k += 16;
      continue;
    }
    const unsigned follow = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    // One- and two-byte characters only (Latin, Cyrillic, Greek): each continuation byte
    // after a lead from 0xC2 to 0xDF and each such lead before one; a lead in the last byte
    // is left for the next block. Each trail's lane becomes the character, and the leads'
    // lanes are left out.
    if (limit - k >= 16) {
      const unsigned leads = high & ~follow;
      const __m128i other = _mm_or_si128(
          _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xE0))), v),
          _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0))));
      if (_mm_movemask_epi8(other) == 0 && (leads << 1 & 0xFFFF) == follow) {
        const __m256i cur = _mm256_cvtepu8_epi16(v);
        const __m256i prev = _mm256_cvtepu8_epi16(_mm_slli_si128(v, 1));
        const __m256i two =
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(prev, _mm256_set1_epi16(0x1F)), 6),
                            _mm256_and_si256(cur, _mm256_set1_epi16(0x3F)));
        const __m256i u =
            _mm256_blendv_epi8(cur, two, _mm256_cmpgt_epi16(cur, _mm256_set1_epi16(0x7F)));
        const unsigned kept = ~leads & 0xFFFF;
        const shuffles::pack_entry& a = shuffles::keep.e[kept & 0xFF];
        const shuffles::pack_entry& b = shuffles::keep.e[kept >> 8];
        const __m256i sh = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a.shuffle))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(b.shuffle)), 1);
        const __m256i w = _mm256_shuffle_epi8(u, sh);
        put8<Bytes, Low>(o + Bytes * k, _mm256_castsi256_si128(w));
        put8<Bytes, Low>(o + Bytes * (k + a.bytes), _mm256_extracti128_si256(w, 1));
        k += a.bytes + b.bytes;
        p += 16 - (leads >> 15);
        continue;
      }
    }
    const unsigned starts = ~follow & 0xFFFF;
    // Eight three-byte characters (CJK prose): 24 bytes, as two blocks of four in 32-bit lanes.
    if ((starts & 0xFFF) == 0x249 && p + 12 <= last) {
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
      const unsigned starts1 =
          ~unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v1, _mm_set1_epi8(-64)))) & 0x1FFF;
      if (starts1 == 0x1249) {
        const __m256i x = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(v), v1, 1),
            _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128, 2, 1, 0,
                             -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128));
        const __m256i six8 = _mm256_set1_epi32(0x3F);
        const __m256i u = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 4), _mm256_set1_epi32(0xF000)),
                            _mm256_and_si256(_mm256_srli_epi32(x, 2), _mm256_set1_epi32(0xFC0))),
            _mm256_and_si256(x, six8));
        const __m256i surrogate = _mm256_cmpeq_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xF800)),
                                                     _mm256_set1_epi32(0xD800));
        const __m256i three = _mm256_andnot_si256(
            surrogate,
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, _mm256_set1_epi32(0xDFFFFF)),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(0xF00000), x)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF)),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(0xFFFE), u))));
        if (unsigned(_mm256_movemask_epi8(three)) != 0xFFFFFFFF) break;
        if constexpr (Bytes == 2) {
          put8<2, Low>(o + 2 * k, _mm256_castsi256_si128(
                                      _mm256_permute4x64_epi64(_mm256_packus_epi32(u, u), 0x08)));
        } else {
          __m256i w = u;
          if (!Low)
            w = _mm256_shuffle_epi8(
                w, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1,
                                    0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * k), w);
        }
        p += 24;
        k += 8;
        continue;
      }
    }
    const unsigned shape = t.shapes[starts >> 1 & 0xFFF];
    const unsigned key = shape & 0x3FF, n = t.chars[key];
    if (n == 0) break;
    const __m128i x =
        _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(t.bytes[key])));
    const __m128i six = _mm_set1_epi32(0x3F);
    if (!t.wide[key]) {
      // Lanes of lead << 8 | trail, or of an ASCII byte.
      const __m128i one =
          _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(int16_t(0xFF80))), _mm_setzero_si128());
      const __m128i lead = _mm_srli_epi16(x, 8);
      const __m128i two = _mm_and_si128(_mm_cmpgt_epi16(lead, _mm_set1_epi16(0xC1)),
                                        _mm_cmplt_epi16(lead, _mm_set1_epi16(0xE0)));
      if (_mm_movemask_epi8(_mm_or_si128(one, two)) != 0xFFFF) break;
      const __m128i u = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), _mm_set1_epi16(0x7C0)),
                                     _mm_and_si128(x, _mm_set1_epi16(0x3F)));
      put8<Bytes, Low>(o + Bytes * k, _mm_blendv_epi8(u, x, one));
    } else {
      // Lanes of lead << 16 | second << 8 | third, shorter ones as above.
      const __m128i u =
          _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 4), _mm_set1_epi32(0xF000)),
                                    _mm_and_si128(_mm_srli_epi32(x, 2), _mm_set1_epi32(0xFC0))),
                       _mm_and_si128(x, six));
      const __m128i one = _mm_cmplt_epi32(x, _mm_set1_epi32(0x80));
      const __m128i two = _mm_and_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32(0xC1FF)),
                                        _mm_cmplt_epi32(x, _mm_set1_epi32(0xE000)));
      const __m128i surrogate =
          _mm_cmpeq_epi32(_mm_and_si128(u, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
      const __m128i three = _mm_andnot_si128(
          surrogate, _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32(0xDFFFFF)),
                                                 _mm_cmplt_epi32(x, _mm_set1_epi32(0xF00000))),
                                   _mm_and_si128(_mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF)),
                                                 _mm_cmplt_epi32(u, _mm_set1_epi32(0xFFFE)))));
      if (_mm_movemask_epi8(_mm_or_si128(one, _mm_or_si128(two, three))) != 0xFFFF) break;
      put4<Bytes, Low>(o + Bytes * k, _mm_blendv_epi8(u, x, one));
    }
    p += shape >> 12;
    k += n;
  }
  used = size_t(p - p0);
  return k;
}
#endif

}  // namespace qel::host::paths::utf8_in

#endif
