// SPDX-License-Identifier: MIT
// From UTF-8 to the double-byte sets of the EUC and lead/trail engines (utf-8 to gb2312,
// shift_jis, big5, euc-kr, gb18030, euc-jp). East Asian prose is runs of three-byte forms, each
// of which the generic steps decode to a value, then look up through the target's pages and
// rules, with a test for every case on the way. Here the bytes of each one-, two- and
// three-byte form index the codes it is written as, ready to be stored: the three-byte forms by
// their first two bytes (blocks of 64 values, an empty block where the target has none) and the
// third, so that a character is two loads and one two-byte store. The maps are made from the
// target's own step, so they hold exactly what it writes; what it leaves to its module (three-
// byte EUC codes, gb18030's four-byte codes, its rules' own values) and every form the UTF-8
// step would not read (overlong, surrogates, U+FFFE and U+FFFF) are left empty and go through
// the steps. ASCII runs go 16 bytes at a time where the target keeps ASCII as itself. Measured
// gain: 2.2 to 2.4 times the generic steps' speed (utf-8-gb2312 648 to 1420 MB/s, -shift_jis
// 627 to 1524, -gb18030 617 to 1456; bench/lib_compare, median of three rounds). The maps cost
// 150 to 250 us once, on the pair's first open.
#ifndef QELICONV_HOST_PATHS_UTF8_TO_DBCS_HPP
#define QELICONV_HOST_PATHS_UTF8_TO_DBCS_HPP

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../ascii_runs.hpp"
#include "../loop.hpp"

namespace qel::host::paths {

template <class Enc>
struct utf8_to_dbcs {
  using dec = dec_utf8;
  using enc = Enc;

  // A code as it is stored: its first byte, and its second byte above it (0 for a one-byte
  // code); 0 where the steps must take the character.
  using code = uint16_t;
  static constexpr unsigned block = 64;

  struct maps : path_maps {
    code single[0x80];
    code two[0x800];                     // by value: the lead's five bits, the continuation's six
    const code* three[0x10000 / block];  // by value / 64: the first two bytes' bits
    code empty[block] = {};
    std::vector<code> blocks;
    bool ascii_as_is = true;  // the target writes ASCII as itself
  };

  // What the target's step writes for u, as a stored code; 0 where it is not one or two bytes.
  static code written(Enc& e, uint32_t u) {
    unsigned char buf[4] = {};
    unsigned char* o = buf;
    size_t room = sizeof buf;
    if (e.step(u, o, room) != 1) return 0;
    const size_t n = size_t(o - buf);
    if (n == 1 && buf[0]) return buf[0];
    if (n == 2 && buf[1]) return code(buf[0] | buf[1] << 8);
    return 0;
  }

  static uint32_t load_le32(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) w = __builtin_bswap32(w);
    return w;
  }

  // Values the UTF-8 step reads from three bytes: not below U+0800, no surrogate, not U+FFFE
  // or U+FFFF.
  static bool read_from_three(uint32_t u) {
    return u >= 0x800 && (u < 0xD800 || u > 0xDFFF) && u < 0xFFFE;
  }

  // Whether the target's step may write a value of page `hi` (the 256 from hi << 8): it
  // writes none from a page its tables lack, and is asked about the others only.
  static bool has_page(const enc_euc& e, uint32_t hi) {
    bool any = ((hi << 8) < e.plain_end && e.plain[hi]) || (e.high && e.high[hi]);
    for (int n = 0; n < e.extras; ++n) any |= e.extra[n].pages[hi] != nullptr;
    return any;
  }
  static bool has_page(const leadtrail::enc_leadtrail& e, uint32_t hi) {
    return e.pages[hi] != nullptr;
  }

  // A writer that holds a letter for the mark that may follow (the JIS X 0213 sets,
  // big5-hkscs) must see every character while it holds one: no maps, the steps' loop.
  static bool holds_letters(const enc_euc&) { return false; }
  static bool holds_letters(const leadtrail::enc_leadtrail& e) { return e.st->joins; }

  static std::unique_ptr<path_maps> build(const qel_iconv_converter* cd) {
    Enc e = make_step<Enc>(cd->to_side());
    if (holds_letters(e)) return nullptr;
    auto m = std::make_unique<maps>();
    for (unsigned b = 0; b < 0x80; ++b) {
      m->single[b] = written(e, b);  // NUL's code reads as "the steps'": they take it
      m->ascii_as_is &= m->single[b] == b || b == 0;
    }
    if (m->ascii_as_is) {  // and NUL is itself too
      unsigned char nul = 1, *o = &nul;
      size_t room = 1;
      m->ascii_as_is = e.step(0, o, room) == 1 && o == &nul + 1 && nul == 0;
    }
    for (uint32_t u = 0; u < 0x800; ++u) m->two[u] = u >= 0x80 ? written(e, u) : code(0);
    // The blocks of three-byte forms, each kept only where the target writes one of its values.
    std::vector<uint32_t> at(0x10000 / block, ~0u);  // each kept block's place
    for (uint32_t first = 0; first < 0x10000; first += block) {
      if (!has_page(e, first >> 8)) continue;  // most of the BMP, and quickly
      code b[block];
      bool any = false;
      for (uint32_t i = 0; i < block; ++i) {
        b[i] = read_from_three(first + i) ? written(e, first + i) : code(0);
        any |= b[i] != 0;
      }
      if (!any) continue;
      at[first / block] = uint32_t(m->blocks.size());
      m->blocks.insert(m->blocks.end(), b, b + block);
    }
    for (uint32_t i = 0; i < 0x10000 / block; ++i)
      m->three[i] = at[i] == ~0u ? m->empty : &m->blocks[at[i]];
    return m;
  }

  [[gnu::always_inline]] static size_t inner(qel_iconv_converter* cd, io& c, size_t max_chars) {
    const auto& m = static_cast<const maps&>(*cd->maps);
    const code* single = m.single;
    const code* two = m.two;
    const code* const* three = m.three;
    const bool as_is = m.ascii_as_is;
    const unsigned char* ip = c.ip;
    const unsigned char* end = ip + c.ileft;
    unsigned char* op = c.op;
    unsigned char* oend = op + c.oleft;
    size_t chars = 0;
    // Four bytes of input and two of room: every form this loop takes, and its code.
    while (end - ip >= 4 && oend - op >= 2 && chars < max_chars) {
      const unsigned b0 = ip[0];
      code v;
      if (b0 < 0x80 && as_is && ip[1] < 0x80 && end - ip >= 16 && oend - op >= 16 &&
          max_chars - chars >= 16) {
        const unsigned n = ascii::leading(ascii::copy16(ip, op));
        ip += n;
        op += n;
        chars += n;
        continue;
      }
      if (b0 < 0x80 || b0 - 0xE0 < 0x10) {
        // A run of three-byte forms and the ASCII characters between them (Chinese and
        // Japanese prose, Korean words between spaces): four bytes read at a time (the rest
        // are the next forms'), a three-byte form tested with one mask.
        // Each character writes two bytes at most and reads four at most (three of its own):
        // so many rounds as the room, the characters left and the input all allow, whatever
        // the forms; the outer loop comes back for the rest.
        const size_t n =
            std::min({size_t(oend - op) / 2, max_chars - chars, size_t(end - ip - 1) / 3});
        const unsigned char* const from = ip;
        size_t k = n;
        for (; k > 0; --k) {
          const uint32_t w = load_le32(ip);
          if ((w & 0xC0C0F0) == 0x8080E0) {
            v = three[(w & 0x0F) << 6 | (w >> 8 & 0x3F)][w >> 16 & 0x3F];
            if (!v) break;
            op[0] = static_cast<unsigned char>(v);  // after a one-byte code, the next overwrites
            op[1] = static_cast<unsigned char>(v >> 8);
            op += 1 + (v > 0xFF);
            ip += 3;
          } else {
            v = single[w & 0x7F];
            if ((w & 0x80) || !v) break;
            *op++ = static_cast<unsigned char>(v);
            ++ip;
          }
        }
        if (ip == from) break;
        chars += n - k;
        continue;
      }
      const unsigned b1 = ip[1];
      if (b0 - 0xC0 >= 0x20 || (b1 & 0xC0) != 0x80) break;
      v = two[(b0 & 0x1F) << 6 | (b1 & 0x3F)];
      if (!v) break;
      ip += 2;
      op[0] = static_cast<unsigned char>(v);  // after a one-byte code, the next overwrites
      op[1] = static_cast<unsigned char>(v >> 8);
      op += 1 + (v > 0xFF);
      ++chars;
    }
    c.advance(ip, op);
    return chars;
  }
};

}  // namespace qel::host::paths

#endif
