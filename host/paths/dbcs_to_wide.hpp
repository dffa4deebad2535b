// SPDX-License-Identifier: MIT
// From the double-byte sets of the EUC and lead/trail engines (euc-jp, gb2312, euc-kr,
// euc-tw, shift_jis, cp932, big5, cp950, gbk, gb18030, johab, the JIS X 0213 sets) to the
// fixed-width Unicode forms: the source's own inline step reads a character, which is stored
// straight as a unit, without the generic loop's second step and its checks. It is how the
// Python package reads these sets (it asks for UCS-2) and how Windows and Java texts are
// written from them. What the step leaves to its engine (a pair's second value pending,
// two-value codes, three- and four-byte codes, damage, the end of the input) and the values
// the form cannot carry (surrogates, U+FFFE, U+FFFF, and above U+FFFF in 16-bit units) go
// through the steps at that character. Measured gain on big5 into UCS-2 for the Python
// package: 0.0123 s to 0.0082 s for 4 MB.
#ifndef QELICONV_HOST_PATHS_DBCS_TO_WIDE_HPP
#define QELICONV_HOST_PATHS_DBCS_TO_WIDE_HPP

#include "wide_units.hpp"

namespace qel::host::paths {

template <class Dec>
struct dbcs_reading {
  static constexpr bool avx2_units4 = false;

  template <unsigned Bytes, bool Low, bool Avx2>
  static size_t convert(io& c, size_t max, Dec* d) {
    const unsigned char* p = c.ip;
    size_t left = c.ileft;
    unsigned char* o = c.op;
    const size_t n = std::min(c.oleft / Bytes, max);
    size_t k = 0;
    for (; k < n && left > 0; ++k) {
      const unsigned char* q = p;
      size_t l = left;
      uint32_t u;
      if (!d->step(q, l, u)) break;
      if (u - 0xD800 < 0x800 || u >= (Bytes == 2 ? 0xFFFEu : 0x110000u) || (u | 1) == 0xFFFF) break;
      wide::put<Bytes, Low>(o, u);
      o += Bytes;
      p = q;
      left = l;
    }
    c.advance(p, o);
    return k;
  }
};

// From a set whose inline step is Dec to the form of codec To, whose step for the character
// the loop leaves is Enc.
template <class Dec, codec To, class Enc>
struct dbcs_to_wide {
  using dec = Dec;
  using enc = Enc;

  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    Dec d = make_step<Dec>(cd->from_side());
    return wide::run_in_order<dbcs_reading<Dec>>(wide::order_of<To>(cd->to_side()), c, max, &d);
  }
};

}  // namespace qel::host::paths

#endif
