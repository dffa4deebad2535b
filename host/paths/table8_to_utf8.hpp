// SPDX-License-Identifier: MIT
// From an 8-bit table set to UTF-8 (koi8-r to utf-8): each byte's UTF-8 form is stored with
// its length in one 32-bit word, written with one store, and ASCII runs pass through 16 bytes
// at a time where the set keeps ASCII as itself. Measured gain: 2.4 times the generic steps'
// speed (koi8-r-utf-8 731 against 305 MB/s, iso-8859-1-utf-8 1118 against 456;
// bench/lib_compare, median of five runs of three rounds).
#ifndef QELICONV_HOST_PATHS_TABLE8_TO_UTF8_HPP
#define QELICONV_HOST_PATHS_TABLE8_TO_UTF8_HPP

#include <cstring>
#include <memory>

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

struct table8_to_utf8 {
  using dec = dec_table8;
  using enc = enc_utf8;

  struct maps : path_maps {
    struct form {
      unsigned char bytes[3];
      unsigned char len;  // 0: the steps'
    } forms[256];
    bool ascii_as_is = true;  // the set reads and writes ASCII as itself
  };

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    auto* src = static_cast<const charset_table*>(cd->from->state);
    auto m = std::make_unique<maps>();
    for (unsigned b = 0; b < 256; ++b) {
      const uint16_t u = src->map_to_ucs(uint16_t(b));
      maps::form& f = m->forms[b];
      f = {};
      unsigned char* o = f.bytes;
      size_t room = 3;
      if (utf8::write(u, o, room) == 1) f.len = static_cast<unsigned char>(o - f.bytes);
      m->ascii_as_is &= b >= 0x80 || u == b;
    }
    return m;
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const auto& m = static_cast<const maps&>(*cd->maps);
    const maps::form* forms = m.forms;
    const bool as_is = m.ascii_as_is;
    const unsigned char* ip = c.ip;
    const unsigned char* end = ip + (c.ileft < max_chars ? c.ileft : max_chars);
    unsigned char* op = c.op;
    unsigned char* oend = op + c.oleft;
    while (ip < end && oend - op >= 4) {  // a form and its length fill four bytes: one store
      // A run of two ASCII bytes or more (one alone is a space between words, cheaper
      // through its form).
      if (as_is && end - ip >= 16 && oend - op >= 16 && (ip[0] | ip[1]) < 0x80) {
        const unsigned n = ascii::leading(ascii::copy16(ip, op));
        ip += n;
        op += n;
        continue;
      }
      const auto& form = forms[*ip];
      if (form.len == 0) break;
      std::memcpy(op, &form, 4);
      op += form.len;
      ++ip;
    }
    const size_t done = size_t(ip - c.ip);
    c.advance(ip, op);
    return done;
  }
};

}  // namespace qel::host::paths

#endif
