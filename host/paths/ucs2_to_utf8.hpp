// SPDX-License-Identifier: MIT
// From UCS-2 after its mark to UTF-8: ASCII runs narrowed 16 units at a time (SSE2,
// ascii_runs.hpp), in the mark's order, while a block fits whole; the rest through the
// steps. Measured gain: GAIN_UCS2_UTF8.
#ifndef QELICONV_HOST_PATHS_UCS2_TO_UTF8_HPP
#define QELICONV_HOST_PATHS_UCS2_TO_UTF8_HPP

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

struct ucs2_to_utf8 {
  [[gnu::always_inline]] static bool run(qel_iconv_converter*, dec_ucs2& dec, enc_utf8&,
                                         const unsigned char*& ip, size_t& ileft,
                                         unsigned char*& op, size_t& oleft, size_t& max_chars) {
    const bool low = dec.value == ucs_units::low_first;
    if (dec.value == 0 || ileft < 2 || ip[low] != 0 || ip[!low] >= 0x80) return false;
    while (ileft >= 2 * ascii::block && oleft >= ascii::block && max_chars > ascii::block) {
      const unsigned m = low ? ascii::narrow16<true>(ip, op) : ascii::narrow16<false>(ip, op);
      const size_t n = ascii::leading(m);
      ip += 2 * n;
      op += n;
      ileft -= 2 * n;
      oleft -= n;
      max_chars -= n;
      if (n < ascii::block) break;
    }
    return ileft == 0;
  }
};

}  // namespace qel::host::paths

#endif
