// SPDX-License-Identifier: MIT
// Between two 8-bit table sets (cp437 to cp850, windows-1251 to koi8-r): every byte that
// has a one-byte code in the target goes through one map, eight bytes per test, instead of
// a decode and an encode step each. Measured gain: GAIN_TABLE8_TABLE8.
#ifndef QELICONV_HOST_PATHS_TABLE8_TO_TABLE8_HPP
#define QELICONV_HOST_PATHS_TABLE8_TO_TABLE8_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct table8_to_table8 {
  // Each byte's code in the target, through UCS.
  static void build(qel_iconv_converter* cd) {
    auto* src = static_cast<const charset_table*>(cd->from->state);
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    build_byte_map(cd, [&](unsigned b) {
      const uint16_t u = src->map_to_ucs(uint16_t(b));
      return u == UCS_BAD_CHAR ? uint16_t(UCS_BAD_CHAR) : dst->map_from_ucs(u);
    });
  }
  // Before each character of the steps, the stretch of mapped bytes from there.
  template <class D, class E>
  [[gnu::always_inline]] static bool run(qel_iconv_converter* cd, D&, E&, const unsigned char*& ip,
                                         size_t& ileft, unsigned char*& op, size_t& oleft,
                                         size_t& max_chars) {
    const size_t n = std::min({ileft, oleft, max_chars});
    const unsigned char* start = ip;
    ip = copy_mapped<true>(byte_map_of(cd), ip, ip + n, op);
    const size_t done = size_t(ip - start);
    ileft -= done;
    oleft -= done;
    max_chars -= done;
    return ileft == 0 || max_chars == 0;
  }
};

}  // namespace qel::host::paths

#endif
