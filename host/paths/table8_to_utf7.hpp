// SPDX-License-Identifier: MIT
// From an 8-bit table set to UTF-7: the bytes whose characters UTF-7 writes as themselves
// through a byte map while no run is open, 16 at a time where the set keeps ASCII as itself; a
// character encoded alone before one written as itself (an accented letter in a Latin-script
// word) written whole, run and all, from a map; the rest through UTF-7's steps, in one loop.
// Measured gain: 2.5 times the generic steps' speed (iso-8859-1-utf-7 712 against 280 MB/s;
// bench/lib_compare, median of three rounds).
#ifndef QELICONV_HOST_PATHS_TABLE8_TO_UTF7_HPP
#define QELICONV_HOST_PATHS_TABLE8_TO_UTF7_HPP

#include <algorithm>
#include <cstring>

#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct table8_to_utf7 {
  using dec = dec_table8;
  using enc = enc_utf7;

  // Beside the byte map (the characters written as themselves), what UTF-7 writes for a
  // character it encodes standing alone between two of those: its run, ready to be stored.
  struct maps : byte_map {
    struct alone {
      unsigned char bytes[4];  // "+" and the three digits of its run, the last one closing it
      uint8_t carry;           // the run's carry after it, as the steps leave it
      bool ok;
    } lone[256];
    uint8_t dash[256];  // 1 where the character after such a run needs the "-" before it
    bool blocks;        // blocks of 16 characters written as themselves may go as they are
  };

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* src = static_cast<const charset_table*>(cd->from->state);
    auto m = std::make_unique<maps>();
    for (unsigned b = 0; b < 256; ++b) {
      const uint16_t u = src->map_to_ucs(uint16_t(b));
      m->codes[b] = utf7_writes_itself(u) ? u : slow;
      m->dash[b] = utf7::write_class(u) != utf7::direct;
      maps::alone& l = m->lone[b];
      l = {};
      // As the steps write it: the encoder's step takes every value but these.
      if (u == UCS_BAD_CHAR || u >= 0xFFFE || uint32_t(u) - 0xD800 < 0x800) continue;
      if (utf7::write_class(u) != utf7::encoded) continue;
      utf7::run_state run{0, 0};
      l.bytes[0] = '+';
      utf7::put_digits(utf7::rfc2152, run, u, l.bytes + 1);
      l.bytes[3] = static_cast<unsigned char>(utf7::alphabet[run.carry & 0x3F]);
      l.carry = run.carry;
      l.ok = true;
    }
    m->blocks = utf7_blocks_agree<utf7_way::writes>(m->codes);
    return m;
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const auto& m = static_cast<const maps&>(*cd->maps);
    const uint16_t* map = m.codes;
    const bool blocks = m.blocks;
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
        ip = copy_utf7_direct<utf7_way::writes>(map, blocks, ip, ip + n, op);
        const size_t done = size_t(ip - start);
        ileft -= done;
        oleft -= done;
        chars += done;
        if (ileft == 0 || chars == max_chars) break;
      }
      const unsigned b = *ip;
      // A character encoded alone, then one written as itself (an accented letter in a
      // Latin-script word): both at once, the run opened and closed, from the maps.
      if (e.outside_run() && ileft >= 2 && oleft >= 6 && max_chars - chars >= 2 && m.lone[b].ok &&
          m.codes[ip[1]] <= 0xFF) {
        const maps::alone& l = m.lone[b];
        const unsigned dash = m.dash[ip[1]];
        std::memcpy(op, l.bytes, 4);
        op[4] = '-';
        op[4 + dash] = static_cast<unsigned char>(m.codes[ip[1]]);
        op += 5 + dash;
        oleft -= 5 + dash;
        e.run.carry = l.carry;
        ip += 2;
        ileft -= 2;
        chars += 2;
        continue;
      }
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
