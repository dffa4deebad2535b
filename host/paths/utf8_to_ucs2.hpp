// SPDX-License-Identifier: MIT
// From UTF-8 to UCS-2 after its mark: ASCII runs widened 16 bytes at a time (SSE2,
// ascii_runs.hpp) while a block fits whole, the rest through the steps. Latin-script text
// is mostly such runs. Measured gain: 1.8 to 2.4 times the generic steps'
// speed (utf-8-ucs-2 603 against 341 MB/s, utf-8-ucs-2-latin 1132 against 473;
// bench/lib_compare, median of five runs of three rounds).
#ifndef QELICONV_HOST_PATHS_UTF8_TO_UCS2_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_UCS2_HPP

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

struct utf8_to_ucs2 {
  // Big-endian units (enc_ucs2 writes only after the mark, high byte first).
  [[gnu::always_inline]] static bulk_positions run(qel_iconv_converter*, dec_utf8, enc_ucs2 enc,
                                                   bulk_positions p) {
    if (*p.ip >= 0x80 || enc.value == 0) return p;
    while (p.ileft >= ascii::block && p.oleft >= 2 * ascii::block && p.max_chars > ascii::block) {
      const size_t n = ascii::leading(ascii::widen16(p.ip, p.op));
      p.ip += n;
      p.op += 2 * n;
      p.ileft -= n;
      p.oleft -= 2 * n;
      p.max_chars -= n;
      if (n < ascii::block) break;
    }
    return p;
  }
};

}  // namespace qel::host::paths

#endif
