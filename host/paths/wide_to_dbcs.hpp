// SPDX-License-Identifier: MIT
// From the fixed-width Unicode forms (UCS-2, UTF-16, UCS-4, UTF-32 in either order) to the
// double-byte sets of the EUC and lead/trail engines: the maps of utf8_to_dbcs.hpp, indexed
// by the unit's value, one load and one two-byte store a character. They are the Python
// package's way to these sets (it writes a str as UCS-2) and that of every Windows and Java
// text written in them. What the maps leave empty (surrogates, U+FFFE, U+FFFF, values above
// U+FFFF, the target's own rules) goes through the steps at exactly that unit.
#ifndef QELICONV_HOST_PATHS_WIDE_TO_DBCS_HPP
#define QELICONV_HOST_PATHS_WIDE_TO_DBCS_HPP

#include <algorithm>

#include "utf8_to_dbcs.hpp"
#include "wide_units.hpp"

namespace qel::host::paths {

template <class Enc>
struct dbcs_writing {
  using maps = typename utf8_to_dbcs<Enc>::maps;
  using code = typename utf8_to_dbcs<Enc>::code;
  static constexpr bool avx2_units4 = false;

  template <unsigned Bytes, bool Low, bool Avx2>
  static size_t convert(io& c, size_t max, const maps* m) {
    const unsigned char* p = c.ip;
    unsigned char* o = c.op;
    // Every code is one or two bytes, stored two at a time (a one-byte code's second byte is
    // overwritten by the next): so many units as the room for two bytes each allows.
    const size_t n = std::min({c.ileft / Bytes, c.oleft / 2, max});
    size_t k = 0;
    for (; k < n; ++k) {
      const uint32_t u = wide::get<Bytes, Low>(p + Bytes * k);
      const code v = u < 0x80    ? m->single[u]
                     : u < 0x800 ? m->two[u]
                     : u < 0x10000
                         ? m->three[u / utf8_to_dbcs<Enc>::block][u % utf8_to_dbcs<Enc>::block]
                         : code(0);
      if (!v) break;
      o[0] = static_cast<unsigned char>(v);
      o[1] = static_cast<unsigned char>(v >> 8);
      o += 1 + (v > 0xFF);
    }
    c.advance(p + Bytes * k, o);
    return k;
  }
};

// From the form of codec From, whose step for the unit the loop leaves is Dec, to the set
// whose step is Enc.
template <codec From, class Dec, class Enc>
struct wide_to_dbcs {
  using dec = Dec;
  using enc = Enc;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    return utf8_to_dbcs<Enc>::build(cd);
  }

  static size_t inner(qel_iconv_converter* cd, io& c, size_t max) {
    const auto& m = static_cast<const typename utf8_to_dbcs<Enc>::maps&>(*cd->maps);
    return wide::run_in_order<dbcs_writing<Enc>>(wide::order_of<From>(cd->from_side()), c, max, &m);
  }
};

}  // namespace qel::host::paths

#endif
