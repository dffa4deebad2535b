// SPDX-License-Identifier: MIT
// From an 8-bit table set to UTF-7: the bytes whose characters UTF-7 writes as themselves
// through a byte map while no run is open, the rest through UTF-7's steps, in one loop.
// Measured gain: 1.6 times the generic steps' speed
// (iso-8859-1-utf-7 443 against 280 MB/s; bench/lib_compare, median of five runs of three rounds).
#ifndef QELICONV_HOST_PATHS_TABLE8_TO_UTF7_HPP
#define QELICONV_HOST_PATHS_TABLE8_TO_UTF7_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct table8_to_utf7 {
  using dec = dec_table8;
  using enc = enc_utf7;

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* src = static_cast<const charset_table*>(cd->from->state);
    return build_byte_map([&](unsigned b) {
      const uint16_t u = src->map_to_ucs(uint16_t(b));
      return utf7_writes_itself(u) ? u : slow;
    });
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const uint16_t* map = byte_map_of(cd);
    const charset_table* from = static_cast<const charset_table*>(cd->from->state);
    const uint16_t* to_ucs = static_cast<const uint16_t*>(from->to_ucs);
    const unsigned limit = from->code_bits == 7 ? 0x80 : 0x100;
    enc_utf7 e(cd->to);
    const unsigned char* ip = c.ip;
    size_t ileft = c.ileft;
    unsigned char* op = c.op;
    size_t oleft = c.oleft;
    size_t chars = 0;
    while (ileft > 0 && chars < max_chars) {
      if (e.outside_run()) {  // a stretch of characters written as themselves
        const size_t n = std::min({ileft, oleft, max_chars - chars});
        const unsigned char* start = ip;
        ip = copy_mapped<false>(map, ip, ip + n, op);
        const size_t done = size_t(ip - start);
        ileft -= done;
        oleft -= done;
        chars += done;
        if (ileft == 0 || chars == max_chars) break;
      }
      const unsigned b = *ip;
      const uint16_t u = b < limit ? to_ucs[b] : uint16_t(UCS_BAD_CHAR);
      if (u == UCS_BAD_CHAR || e.step(u, op, oleft) != 1) break;
      ++ip;
      --ileft;
      ++chars;
    }
    e.sync_out();
    c = {ip, ileft, op, oleft};
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
