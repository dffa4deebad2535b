// SPDX-License-Identifier: MIT
// From UCS-2 (after its first character) to UTF-7: while no run is open, the units of the
// characters UTF-7 writes as themselves go out as their low byte in a loop of their own,
// checked against a byte map; the rest through the two steps. Measured gain: not measured here: no
// workload of bench/lib_compare runs this pair (bench/micro_bench's conversions do).
#ifndef QELICONV_HOST_PATHS_UCS2_TO_UTF7_HPP
#define QELICONV_HOST_PATHS_UCS2_TO_UTF7_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct ucs2_to_utf7 {
  using dec = dec_ucs2;
  using enc = enc_utf7;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter*) {
    return build_byte_map([](unsigned b) { return utf7_writes_itself(b) && b < 0x80 ? b : slow; });
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const uint16_t* map = byte_map_of(cd);
    dec_ucs2 d(cd->from_side());
    enc_utf7 e(cd->to);
    const unsigned char* ip = c.ip;
    size_t ileft = c.ileft;
    unsigned char* op = c.op;
    size_t oleft = c.oleft;
    size_t chars = 0;
    const unsigned hi = d.value == ucs_units::low_first;  // the index of a unit's high byte
    while (d.value != 0 && ileft >= 2 && chars < max_chars) {
      if (e.outside_run()) {
        const size_t n = std::min({ileft / 2, oleft, max_chars - chars});
        size_t i = 0;
        for (; i < n; ++i) {
          const unsigned char* q = ip + 2 * i;
          if (q[hi] != 0 || map[q[hi ^ 1]] > 0xFF) break;
          op[i] = q[hi ^ 1];
        }
        ip += 2 * i;
        ileft -= 2 * i;
        op += i;
        oleft -= i;
        chars += i;
        if (ileft < 2 || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!d.step(p, left, u) || e.step(u, op, oleft) != 1) break;
      ip = p;
      ileft = left;
      ++chars;
    }
    e.sync_out();
    c = {ip, ileft, op, oleft};
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
