// SPDX-License-Identifier: MIT
// From UTF-8 to an 8-bit table set (utf-8 to koi8-r): the one-byte forms through a byte map,
// the two-byte forms through a map by lead and continuation byte, ASCII runs 16 bytes at a
// time where the set keeps ASCII as itself; the rest, and every character the maps hold no
// code for, through the steps. Measured gain: 1.2 to 3.5 times the generic
// steps' speed (utf-8-koi8-r 626 against 508 MB/s, utf-8-iso-8859-1 1317 against 381;
// bench/lib_compare, median of five runs of three rounds).
#ifndef QELICONV_HOST_PATHS_UTF8_TO_TABLE8_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_TABLE8_HPP

#include <memory>

#include "../ascii_runs.hpp"
#include "../loop.hpp"
#include "byte_map.hpp"

namespace qel::host::paths {

struct utf8_to_table8 {
  using dec = dec_utf8;
  using enc = enc_table8;

  struct maps : path_maps {
    uint16_t single[0x80];  // the code of each one-byte form, or `slow`
    // The code of each two-byte form, by lead byte 0xC0..0xDF and the continuation byte's
    // low six bits, or `slow`.
    uint16_t pairs[32 * 64];
    bool ascii_as_is = true;  // the set reads and writes ASCII as itself
  };

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    auto code = [&](uint16_t u) {
      const uint16_t c = dst->map_from_ucs(u);
      return c <= 0xFF ? c : slow;
    };
    auto m = std::make_unique<maps>();
    for (unsigned b = 0; b < 0x80; ++b) {
      m->single[b] = code(uint16_t(b));
      m->ascii_as_is &= m->single[b] == b;
    }
    for (unsigned i = 0; i < 32 * 64; ++i) {
      // Lead byte 0xC0 + (i >> 6), continuation bits i & 0x3F: the value is i itself.
      const uint16_t u = uint16_t(i);
      m->pairs[i] = u >= 0x80 ? code(u) : slow;  // leads 0xC0, 0xC1: overlong
    }
    return m;
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const auto& m = static_cast<const maps&>(*cd->maps);
    const uint16_t* single = m.single;
    const uint16_t* pairs = m.pairs;
    const bool as_is = m.ascii_as_is;
    const unsigned char* ip = c.ip;
    const unsigned char* end = ip + c.ileft;
    unsigned char* op = c.op;
    unsigned char* oend = op + c.oleft;
    size_t chars = 0;
    while (ip < end && op < oend && chars < max_chars) {
      unsigned b = ip[0];
      uint16_t code;
      if (b < 0x80 && as_is && end - ip >= 16 && oend - op >= 16 && max_chars - chars >= 16) {
        const unsigned n = ascii::leading(ascii::copy16(ip, op));
        ip += n;
        op += n;
        chars += n;
        if (n == ascii::block || ip == end) continue;
        b = ip[0];
      }
      if (b < 0x80) {
        code = single[b];
        if (code > 0xFF) break;
        ++ip;
      } else {
        if (b < 0xC0 || b > 0xDF || end - ip < 2 || (ip[1] & 0xC0) != 0x80) break;
        code = pairs[(b - 0xC0) << 6 | (ip[1] & 0x3F)];
        if (code > 0xFF) break;
        ip += 2;
      }
      *op++ = static_cast<unsigned char>(code);
      ++chars;
    }
    c.advance(ip, op);
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
