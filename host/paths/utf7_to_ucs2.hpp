// SPDX-License-Identifier: MIT
// From UTF-7 to UCS-2 (after its first character): the bytes that stand for themselves
// outside a run become units in a loop of their own; the rest through the two steps.
// Measured gain: not measured here: no workload of
// bench/lib_compare runs this pair (bench/micro_bench's conversions do).
#ifndef QELICONV_HOST_PATHS_UTF7_TO_UCS2_HPP
#define QELICONV_HOST_PATHS_UTF7_TO_UCS2_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct utf7_to_ucs2 {
  using dec = dec_utf7;
  using enc = enc_ucs2;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter*) {
    return build_byte_map([](unsigned b) { return utf7_reads_itself(b) ? b : slow; });
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const uint16_t* map = byte_map_of(cd);
    dec_utf7 d(cd->from);
    enc_ucs2 e(cd->to_side());
    const unsigned char* ip = c.ip;
    size_t ileft = c.ileft;
    unsigned char* op = c.op;
    size_t oleft = c.oleft;
    size_t chars = 0;
    while (e.value == ucs_units::high_first && ileft > 0 && chars < max_chars) {
      if (d.outside_run()) {
        const size_t n = std::min({ileft, oleft / 2, max_chars - chars});
        size_t i = 0;
        for (; i < n && map[ip[i]] <= 0xFF; ++i) {
          op[2 * i] = 0;
          op[2 * i + 1] = ip[i];
        }
        ip += i;
        ileft -= i;
        op += 2 * i;
        oleft -= 2 * i;
        chars += i;
        if (ileft == 0 || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!d.step(p, left, u)) break;
      if (e.step(u, op, oleft) != 1) {
        d.undo();
        break;
      }
      ip = p;
      ileft = left;
      ++chars;
    }
    d.sync_out();
    c = {ip, ileft, op, oleft};
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
