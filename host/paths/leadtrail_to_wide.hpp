// SPDX-License-Identifier: MIT
// From the lead/trail sets (shift_jis, cp932, big5, cp950, euc-kr, gbk, gb18030, johab, the
// JIS X 0213 sets) to the fixed-width Unicode forms: the engine's own reading (a byte's value,
// or a lead and trail's pointer into the set's index) stored straight as a unit, without the
// generic loop's two steps a character. It is how the Python package reads these sets (it
// asks for UCS-2) and how Windows and Java texts are written from them. What the reading
// leaves to the engine (a pair's second value pending, two-value codes, gb18030's four-byte
// codes, damage, the end of the input) and the values the form cannot carry (surrogates,
// U+FFFE, U+FFFF, and above U+FFFF in 16-bit units) go through the steps at that character.
#ifndef QELICONV_HOST_PATHS_LEADTRAIL_TO_WIDE_HPP
#define QELICONV_HOST_PATHS_LEADTRAIL_TO_WIDE_HPP

#include "../leadtrail_engine.hpp"
#include "wide_units.hpp"

namespace qel::host::paths {

struct leadtrail_reading {
  static constexpr bool avx2_units4 = false;

  template <unsigned Bytes, bool Low, bool Avx2>
  static size_t convert(io& c, size_t max, const leadtrail::leadtrail_state* st) {
    const uint32_t* const to_ucs = st->index->to_ucs;
    const uint32_t count = st->index->count;
    const unsigned char* p = c.ip;
    const unsigned char* const end = p + c.ileft;
    unsigned char* o = c.op;
    unsigned char* const oend = o + c.oleft;
    size_t k = 0;
    while (k < max && p < end && oend - o >= ptrdiff_t(Bytes)) {
      uint32_t v = st->single[p[0]];
      unsigned n = 1;
      if (v >= 0x110000) {  // a lead, or a byte the engine answers itself
        const uint32_t base = st->lead_base[p[0]];
        if (base == leadtrail::no_lead || end - p < 2) break;
        const uint32_t t = st->trail_number[p[1]];
        if (t == leadtrail::no_trail || base + t >= count) break;
        v = to_ucs[base + t];
        n = 2;
      }
      if (v - 0xD800 < 0x800 || v >= (Bytes == 2 ? 0xFFFEu : 0x110000u) || (v | 1) == 0xFFFF) break;
      wide::put<Bytes, Low>(o, v);
      o += Bytes;
      p += n;
      ++k;
    }
    c.advance(p, o);
    return k;
  }
};

// From a lead/trail set to the form of codec To, whose step for the character the loop
// leaves is Enc.
template <codec To, class Enc>
struct leadtrail_to_wide {
  using dec = leadtrail::dec_leadtrail;
  using enc = Enc;

  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    const auto* st = static_cast<const leadtrail::leadtrail_state*>(cd->from->state);
    if (st->now.half) return 0;  // a pair's second value is the engine's to give
    return wide::run_in_order<leadtrail_reading>(wide::order_of<To>(cd->to_side()), c, max, st);
  }
};

}  // namespace qel::host::paths

#endif
