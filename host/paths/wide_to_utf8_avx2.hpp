// SPDX-License-Identifier: MIT
// The AVX2 blocks of the loop from the fixed-width forms to UTF-8 (wide_to_utf8.hpp), for
// text of mixed lengths: 16 units below U+0800 (Latin, Cyrillic, Greek prose) or 8 below
// U+FFFE (CJK, and any mix), each unit made its bytes in a lane and the lanes packed by a
// shuffle the block's lengths select (utf8_shuffles.hpp). A block holding a surrogate or a
// value UTF-8 refuses ends the loop, and the steps take it at that unit. Measured gain over
// the loop without them (bench/lib_compare, 20 MB, medians of three rounds): utf-16 to utf-8
// 1667 to 5181 MB/s on Latin prose, 522 to 4944 on Cyrillic, 770 to 2163 on Chinese; utf-32
// to utf-8 2560 to 6598 on Latin.
#ifndef QELICONV_HOST_PATHS_WIDE_TO_UTF8_AVX2_HPP
#define QELICONV_HOST_PATHS_WIDE_TO_UTF8_AVX2_HPP

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "utf8_shuffles.hpp"

namespace qel::host::paths::utf8_out {

#if defined(__x86_64__)
// Units below U+FFFE but surrogates, 8 to a block, to one, two and three bytes each while
// whole blocks fit in `limit` units and `room` bytes have space for 32: the units done, the
// bytes written in `wrote`. Each unit becomes a 32-bit lane of its bytes, and a shuffle the
// block's lengths select (shuffles::pack) packs the lanes four at a time.
template <unsigned Bytes, bool Low>
[[gnu::target("avx2"), gnu::noinline]] size_t mixed_avx2(const unsigned char* p, unsigned char* o,
                                                         size_t limit, size_t room, size_t& wrote) {
  const __m256i swap16 = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i swap32 = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i six = _mm256_set1_epi32(0x3F);
  unsigned char* const o0 = o;
  size_t k = 0;
  for (; k + 8 <= limit && room - size_t(o - o0) >= 32; k += 8) {
    // 16 units below U+0800 (Latin, Cyrillic, Greek prose) as 16-bit lanes of their bytes.
    if (k + 16 <= limit) {
      __m256i v;
      bool narrow;
      if constexpr (Bytes == 2) {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
        if (!Low) v = _mm256_shuffle_epi8(v, swap16);
        narrow = _mm256_testz_si256(v, _mm256_set1_epi16(int16_t(0xF800)));
      } else {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k + 32));
        if (!Low) {
          a = _mm256_shuffle_epi8(a, swap32);
          b = _mm256_shuffle_epi8(b, swap32);
        }
        narrow = _mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(int32_t(0xFFFFF800)));
        v = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
      }
      if (narrow) {
        const __m256i six16 = _mm256_set1_epi16(0x3F);
        const __m256i one = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), v);
        const __m256i t2 =
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(v, 6),
                                            _mm256_slli_epi16(_mm256_and_si256(v, six16), 8)),
                            _mm256_set1_epi16(int16_t(0x80C0)));
        const __m256i lanes = _mm256_blendv_epi8(t2, v, one);
        const unsigned m = ~unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(one, one)));
        const shuffles::pack_entry& a = shuffles::pack2.e[m & 0xFF];
        const shuffles::pack_entry& b = shuffles::pack2.e[m >> 16 & 0xFF];
        const __m256i sh = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a.shuffle))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(b.shuffle)), 1);
        const __m256i bytes = _mm256_shuffle_epi8(lanes, sh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
        o += a.bytes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(bytes, 1));
        o += b.bytes;
        k += 8;  // and 8 more below
        continue;
      }
    }
    __m256i u;
    if constexpr (Bytes == 2) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
      if (!Low) v = _mm_shuffle_epi8(v, _mm256_castsi256_si128(swap16));
      u = _mm256_cvtepu16_epi32(v);
    } else {
      u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k));
      if (!Low) u = _mm256_shuffle_epi8(u, swap32);
    }
    // Surrogates and values from U+FFFE up (unsigned: a UCS-4 unit may have its top bit set).
    const __m256i bad =
        _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFFF800)),
                                           _mm256_set1_epi32(0xD800)),
                        _mm256_cmpeq_epi32(_mm256_max_epu32(u, _mm256_set1_epi32(0xFFFE)), u));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i one = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), u);
    const __m256i two = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), u);
    const __m256i t2 = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(u, 6), _mm256_slli_epi32(_mm256_and_si256(u, six), 8)),
        _mm256_set1_epi32(0x80C0));
    const __m256i t3 = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi32(u, 12),
                        _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(u, 6), six), 8)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(u, six), 16),
                        _mm256_set1_epi32(0x8080E0)));
    const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(t3, t2, two), u, one);
    const unsigned m2 = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(one))) & 0xFF;
    const unsigned m3 = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(two))) & 0xFF;
    const shuffles::pack_entry& a = shuffles::pack.e[(m2 & 0xF) | (m3 & 0xF) << 4];
    const shuffles::pack_entry& b = shuffles::pack.e[m2 >> 4 | (m3 >> 4) << 4];
    const __m256i sh = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a.shuffle))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(b.shuffle)), 1);
    const __m256i bytes = _mm256_shuffle_epi8(lanes, sh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    o += a.bytes;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(bytes, 1));
    o += b.bytes;
  }
  wrote = size_t(o - o0);
  return k;
}
#endif

}  // namespace qel::host::paths::utf8_out

#endif
