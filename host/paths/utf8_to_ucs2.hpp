// SPDX-License-Identifier: MIT
// From UTF-8 to UCS-2 after its mark: ASCII runs widened 16 bytes at a time (SSE2,
// ascii_runs.hpp) while a block fits whole, the rest through the steps. Latin-script text
// is mostly such runs. Measured gain: GAIN_UTF8_UCS2.
#ifndef QELICONV_HOST_PATHS_UTF8_TO_UCS2_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_UCS2_HPP

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

struct utf8_to_ucs2 {
  // Big-endian units (enc_ucs2 writes only after the mark, high byte first).
  [[gnu::always_inline]] static bool run(qel_iconv_converter*, dec_utf8&, enc_ucs2& enc,
                                         const unsigned char*& ip, size_t& ileft,
                                         unsigned char*& op, size_t& oleft, size_t& max_chars) {
    if (*ip >= 0x80 || enc.value == 0) return false;
    while (ileft >= ascii::block && oleft >= 2 * ascii::block && max_chars > ascii::block) {
      const size_t n = ascii::leading(ascii::widen16(ip, op));
      ip += n;
      op += 2 * n;
      ileft -= n;
      oleft -= 2 * n;
      max_chars -= n;
      if (n < ascii::block) break;
    }
    return ileft == 0;
  }
};

}  // namespace qel::host::paths

#endif
