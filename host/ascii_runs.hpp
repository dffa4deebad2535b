// SPDX-License-Identifier: MIT
// Runs of ASCII, 16 characters at a time. Latin-script text is mostly ASCII, and wherever
// both sides write ASCII as itself (UTF-8, the 8-bit sets that keep ASCII) a run needs no lookup at
// all. Each helper takes one block of 16 characters, writes all of it as if it were ASCII (the
// caller has room for the whole block) and returns a mask of the characters that are not: bit i for
// character i, 0 when the whole block was. The caller moves on by the ASCII characters before the
// first set bit and takes the rest its usual way, so the bytes written for them are overwritten,
// and the answer is that of the one-at-a-time loop. SSE2, which every x86-64 has; other targets
// take the same block a character at a time.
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

}  // namespace qel::host::ascii

#endif
