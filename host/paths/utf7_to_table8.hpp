// SPDX-License-Identifier: MIT
// From UTF-7 to an 8-bit table set: the bytes outside runs through a byte map, 16 at a time
// where the target keeps ASCII as itself, the characters of a run through UTF-7's steps and the
// target's pages, and the "-" that closes a clean run, all in one loop; whatever needs the
// modules (invalid input, a character the target lacks, the end of the room) goes to the steps
// one character at a time. Measured gain: 2.8 times the generic steps' speed (utf-7-iso-8859-1
// 772 against 279 MB/s; bench/lib_compare, median of three rounds).
#ifndef QELICONV_HOST_PATHS_UTF7_TO_TABLE8_HPP
#define QELICONV_HOST_PATHS_UTF7_TO_TABLE8_HPP

#include <algorithm>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct utf7_to_table8 {
  using dec = dec_utf7;
  using enc = enc_table8;

  // The target's code of each byte UTF-7 reads as itself outside a run, and whether blocks
  // of 16 of them may go as they are.
  struct maps : byte_map {
    bool blocks;
  };

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    auto m = std::make_unique<maps>();
    for (unsigned b = 0; b < 256; ++b) {
      const uint16_t c = utf7_reads_itself(b) ? dst->map_from_ucs(uint16_t(b)) : slow;
      m->codes[b] = c <= 0xFF ? c : slow;
    }
    m->blocks = utf7_blocks_agree<utf7_way::reads>(m->codes);
    return m;
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const auto& m = static_cast<const maps&>(*cd->maps);
    const uint16_t* map = m.codes;
    const bool blocks = m.blocks;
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
        ip = copy_utf7_direct<utf7_way::reads>(map, blocks, ip, ip + n, op);
        const size_t done = size_t(ip - start);
        ileft -= done;
        chars += done;
        if (ileft == 0 || op == oend || chars == max_chars) break;
      }
      // The "-" that ends a run whose leftover bits are zero: nothing to write, only the run
      // closed, as the module does (and, as in the steps' loop, one of the characters).
      if (!d.outside_run() && *ip == '-' && utf7::padding_clear(d.run)) {
        d.run.phase = 0;
        ++ip;
        --ileft;
        ++chars;
        continue;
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
