// SPDX-License-Identifier: MIT
// From UCS-2 after its mark to UTF-8: ASCII runs narrowed 16 units at a time (SSE2,
// ascii_runs.hpp), in the mark's order, while a block fits whole; the rest through the
// steps. Measured gain: 1.9 times the generic steps' speed
// (ucs-2-utf-8-latin 1488 against 769 MB/s; bench/lib_compare, median of five runs of three
// rounds).
#ifndef QELICONV_HOST_PATHS_UCS2_TO_UTF8_HPP
#define QELICONV_HOST_PATHS_UCS2_TO_UTF8_HPP

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

struct ucs2_to_utf8 {
  [[gnu::always_inline]] static bulk_positions run(qel_iconv_converter*, dec_ucs2 dec, enc_utf8,
                                                   bulk_positions p) {
    const bool low = dec.value == ucs_units::low_first;
    if (dec.value == 0 || p.ileft < 2 || p.ip[low] != 0 || p.ip[!low] >= 0x80) return p;
    while (p.ileft >= 2 * ascii::block && p.oleft >= ascii::block && p.max_chars > ascii::block) {
      const unsigned m =
          low ? ascii::narrow16<true>(p.ip, p.op) : ascii::narrow16<false>(p.ip, p.op);
      const size_t n = ascii::leading(m);
      p.ip += 2 * n;
      p.op += n;
      p.ileft -= 2 * n;
      p.oleft -= n;
      p.max_chars -= n;
      if (n < ascii::block) break;
    }
    return p;
  }
};

}  // namespace qel::host::paths

#endif
