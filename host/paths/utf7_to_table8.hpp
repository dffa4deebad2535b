// SPDX-License-Identifier: MIT
// From UTF-7 to an 8-bit table set: the bytes outside runs through a byte map, the characters
// of a run through UTF-7's steps and the target's pages, all in one loop; whatever needs the
// modules (invalid input, a character the target lacks, the end of the room) goes to the
// steps one character at a time. Measured gain: 1.5 times the generic steps' speed
// (utf-7-iso-8859-1 415 against 279 MB/s; bench/lib_compare, median of five runs of three rounds).
#ifndef QELICONV_HOST_PATHS_UTF7_TO_TABLE8_HPP
#define QELICONV_HOST_PATHS_UTF7_TO_TABLE8_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct utf7_to_table8 {
  using dec = dec_utf7;
  using enc = enc_table8;

  // The target's code of each byte UTF-7 reads as itself outside a run.
  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    return build_byte_map(
        [&](unsigned b) { return utf7_reads_itself(b) ? dst->map_from_ucs(uint16_t(b)) : slow; });
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const uint16_t* map = byte_map_of(cd);
    const uint16_t* const* pages = static_cast<const charset_table*>(cd->to->state)->from_ucs;
    dec_utf7 d(cd->from);
    const unsigned char* ip = c.ip;
    size_t ileft = c.ileft;
    unsigned char* op = c.op;
    unsigned char* oend = op + c.oleft;
    size_t chars = 0;
    while (ileft > 0 && op < oend && chars < max_chars) {
      if (d.outside_run()) {  // a stretch of bytes that stand for themselves
        const size_t n = std::min({ileft, size_t(oend - op), max_chars - chars});
        const unsigned char* start = ip;
        ip = copy_mapped<false>(map, ip, ip + n, op);
        const size_t done = size_t(ip - start);
        ileft -= done;
        chars += done;
        if (ileft == 0 || op == oend || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!d.step(p, left, u)) break;
      const uint16_t* page = pages[u >> 8];
      const uint16_t code = page ? page[u & 0xFF] : uint16_t(UCS_BAD_CHAR);
      if (code > 0xFF) {
        d.undo();
        break;
      }
      *op++ = static_cast<unsigned char>(code);
      ip = p;
      ileft = left;
      ++chars;
    }
    d.sync_out();
    c.ip = ip;
    c.ileft = ileft;
    c.oleft -= size_t(op - c.op);
    c.op = op;
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
