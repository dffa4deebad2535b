// SPDX-License-Identifier: MIT
// A 256-entry byte map, the map of the pairs whose bytes mostly go out as one byte each (or
// one unit): each byte's code in the target, or `slow` where the steps must take it.
#ifndef QELICONV_HOST_PATHS_BYTE_MAP_HPP
#define QELICONV_HOST_PATHS_BYTE_MAP_HPP

#include <cstdint>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <qeliconv/forms/utf7_alphabet.hpp>

#include "../converter.hpp"

namespace qel::host::paths {

constexpr uint16_t slow = 0xFFFF;

struct byte_map : path_maps {
  uint16_t codes[256];
};

inline const uint16_t* byte_map_of(const qel_iconv_converter* cd) {
  return static_cast<const byte_map&>(*cd->maps).codes;
}

// A byte map from `code(b)`, a code above 0xFF meaning `slow`.
template <class F>
std::unique_ptr<path_maps> build_byte_map(F code) {
  auto m = std::make_unique<byte_map>();
  for (unsigned b = 0; b < 256; ++b) {
    const uint16_t c = code(b);
    m->codes[b] = c <= 0xFF ? c : slow;
  }
  return m;
}

// Copies the bytes from `ip` up to `end` through `map` until one maps to a code above 0xFF
// (`slow`); returns where it stopped. `Wide` goes eight at a time while it can, one test for
// all eight: a gain where stretches are long (between table sets), a loss where they are a
// word long (UTF-7 around accented letters).
template <bool Wide>
[[gnu::always_inline]] inline const unsigned char* copy_mapped(const uint16_t* map,
                                                               const unsigned char* ip,
                                                               const unsigned char* end,
                                                               unsigned char*& op) {
  unsigned char* o = op;
  while (Wide && end - ip >= 8) {
    uint16_t c0 = map[ip[0]], c1 = map[ip[1]], c2 = map[ip[2]], c3 = map[ip[3]];
    uint16_t c4 = map[ip[4]], c5 = map[ip[5]], c6 = map[ip[6]], c7 = map[ip[7]];
    if ((c0 | c1 | c2 | c3 | c4 | c5 | c6 | c7) > 0xFF) break;
    o[0] = static_cast<unsigned char>(c0);
    o[1] = static_cast<unsigned char>(c1);
    o[2] = static_cast<unsigned char>(c2);
    o[3] = static_cast<unsigned char>(c3);
    o[4] = static_cast<unsigned char>(c4);
    o[5] = static_cast<unsigned char>(c5);
    o[6] = static_cast<unsigned char>(c6);
    o[7] = static_cast<unsigned char>(c7);
    ip += 8;
    o += 8;
  }
  while (ip < end && map[*ip] <= 0xFF) *o++ = static_cast<unsigned char>(map[*ip++]);
  op = o;
  return ip;
}

// Outside a run UTF-7 writes these characters as their own byte, and reads these bytes as
// themselves.
inline bool utf7_writes_itself(uint32_t u) {
  const utf7::cls k = utf7::write_class(u);
  return k != utf7::encoded && k != utf7::plus;
}
inline bool utf7_reads_itself(uint32_t b) {
  const utf7::cls k = utf7::read_class(b);
  return k != utf7::encoded && k != utf7::plus;
}

// UTF-7's characters written as themselves outside a run, and the bytes read as themselves
// there, 16 at a time where the 8-bit side keeps ASCII as itself: a mask with bit i set for
// each byte of the block that is one. SSE2 (every x86-64); elsewhere none, and the byte map
// takes every byte.
enum class utf7_way { writes, reads };

template <utf7_way Way>
bool utf7_block_class(unsigned b) {  // what the block's mask says of byte b, one at a time
  if (b >= 0x80) return false;
  if (Way == utf7_way::reads) return b != '+' && b != '\\' && b != '~' && b != 0x7F;
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0x27 && b <= 0x29) ||
         (b >= 0x2C && b <= 0x3A) || b == '?' || b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// Whether the block's classes never say "itself" of a byte the map does not take as itself:
// then a block the mask takes whole is the map's answer too.
template <utf7_way Way>
bool utf7_blocks_agree(const uint16_t* map) {
  for (unsigned b = 0; b < 256; ++b)
    if (utf7_block_class<Way>(b) && map[b] != b) return false;
  return true;
}

#if defined(__SSE2__)
template <utf7_way Way>
[[gnu::always_inline]] inline unsigned utf7_block_mask(__m128i v) {
  auto in = [](__m128i x, unsigned char lo, unsigned char hi) {  // lo <= byte <= hi, unsigned
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(char(lo)));
    return _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(char(hi - lo))), _mm_setzero_si128());
  };
  auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i m;
  if constexpr (Way == utf7_way::reads) {
    const __m128i out =
        _mm_or_si128(_mm_or_si128(is('+'), is('\\')), _mm_or_si128(is('~'), is(0x7F)));
    m = _mm_andnot_si128(out, in(v, 0x00, 0x7F));
  } else {
    const __m128i letters = in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');  // either case
    m = _mm_or_si128(_mm_or_si128(in(v, 0x27, 0x29), in(v, 0x2C, 0x3A)),
                     _mm_or_si128(_mm_or_si128(is('?'), is(' ')), is('\r')));
    m = _mm_or_si128(m, _mm_or_si128(in(v, 0x09, 0x0A), letters));
  }
  return unsigned(_mm_movemask_epi8(m));
}
#endif

// copy_mapped, with whole blocks of 16 first where `blocks` (utf7_blocks_agree) says so.
template <utf7_way Way>
[[gnu::always_inline]] inline const unsigned char* copy_utf7_direct(const uint16_t* map,
                                                                    bool blocks,
                                                                    const unsigned char* ip,
                                                                    const unsigned char* end,
                                                                    unsigned char*& op) {
#if defined(__SSE2__)
  if (blocks) {
    while (end - ip >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ip));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(op), v);
      const unsigned m = ~utf7_block_mask<Way>(v) & 0xFFFF;
      const unsigned n = m ? unsigned(__builtin_ctz(m)) : 16u;
      ip += n;
      op += n;
      if (n < 16) break;  // the byte there is the map's or the caller's
    }
  }
#else
  (void)blocks;
#endif
  return copy_mapped<false>(map, ip, end, op);
}

}  // namespace qel::host::paths

#endif
