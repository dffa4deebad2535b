// SPDX-License-Identifier: MIT
// Runs of ASCII, 16 characters at a time. Latin-script text is mostly ASCII, and wherever
// both sides write ASCII as itself (UTF-8, the 8-bit sets that keep ASCII, UCS-2 after its
// mark) a run needs no lookup at all. Each helper takes one block of 16 characters, writes
// all of it as if it were ASCII (the caller has room for the whole block) and returns a mask
// of the characters that are not: bit i for character i, 0 when the whole block was. The
// caller moves on by the ASCII characters before the first set bit and takes the rest its
// usual way, so the bytes written for them are overwritten, and the answer is that of the
// one-at-a-time loop. SSE2, which every x86-64 has; other targets take the same block a
// character at a time.
#ifndef QELICONV_HOST_ASCII_RUNS_HPP
#define QELICONV_HOST_ASCII_RUNS_HPP

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::host::ascii {

constexpr size_t block = 16;

// The ASCII characters at the start of a block with mask `m`.
inline unsigned leading(unsigned m) { return m ? unsigned(__builtin_ctz(m)) : unsigned(block); }
// The characters up to and including the block's last non-ASCII one (m != 0).
inline unsigned through_last(unsigned m) { return 32 - unsigned(__builtin_clz(m)); }

// 16 bytes from p to o.
[[gnu::always_inline]] inline unsigned copy16(const unsigned char* p, unsigned char* o) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  return unsigned(_mm_movemask_epi8(v));
#else
  unsigned m = 0;
  for (unsigned i = 0; i < block; ++i) {
    o[i] = p[i];
    m |= unsigned(p[i] >> 7) << i;
  }
  return m;
#endif
}

// 16 bytes from p to big-endian 16-bit units at o (32 bytes).
[[gnu::always_inline]] inline unsigned widen16(const unsigned char* p, unsigned char* o) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(zero, v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(zero, v));
  return unsigned(_mm_movemask_epi8(v));
#else
  unsigned m = 0;
  for (unsigned i = 0; i < block; ++i) {
    o[2 * i] = 0;
    o[2 * i + 1] = p[i];
    m |= unsigned(p[i] >> 7) << i;
  }
  return m;
#endif
}

// 16 units of 16 bits at p (32 bytes; big-endian, or little-endian with `Low`) to bytes at o.
template <bool Low>
[[gnu::always_inline]] inline unsigned narrow16(const unsigned char* p, unsigned char* o) {
#if defined(__SSE2__)
  // Loaded as little-endian lanes: a unit is ASCII when no bit above its low seven is set.
  const __m128i high = _mm_set1_epi16(int16_t(Low ? 0xFF80 : 0x80FF));
  const __m128i zero = _mm_setzero_si128();
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i ok_a = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
  __m128i ok_b = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
  if (!Low) {  // the value byte into the low half of each lane
    a = _mm_srli_epi16(a, 8);
    b = _mm_srli_epi16(b, 8);
  }
  // Lanes that are not ASCII may saturate: they are overwritten by the caller.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
  unsigned ok = unsigned(_mm_movemask_epi8(_mm_packs_epi16(ok_a, ok_b)));
  return ~ok & 0xFFFF;
#else
  unsigned m = 0;
  for (unsigned i = 0; i < block; ++i) {
    unsigned hi = Low ? p[2 * i + 1] : p[2 * i], lo = Low ? p[2 * i] : p[2 * i + 1];
    o[i] = static_cast<unsigned char>(lo);
    m |= unsigned(hi != 0 || lo >= 0x80) << i;
  }
  return m;
#endif
}

}  // namespace qel::host::ascii

#endif
