// SPDX-License-Identifier: MIT
// The converter's inline steps for the ISO 2022 engine, beside its block (iso2022_engine.hpp).
#ifndef QELICONV_HOST_ISO2022_STEPS_HPP
#define QELICONV_HOST_ISO2022_STEPS_HPP

#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "iso2022_engine.hpp"
#include "step.hpp"

namespace qel::host {

// ISO 2022: within a line, a G0 byte or a G1 pair in the shift state in force, or after the
// SO, SI or G0 designation before it: Korean prose shifts at every space, Japanese designates
// at every run of kanji. The engine reads a shift alone, so
// when the character cannot be written the shift stays taken: the loop keeps the input after
// it (taken_alone), and the state with it, as the engine's answers would. Other escape
// sequences, a second shift or escape and everything unmapped are the engine's.
struct dec_iso2022 {
  explicit dec_iso2022(ces_instance* ces) : st(static_cast<iso2022::iso2022_state*>(ces->state)) {}
  void sync_in() {}
  void sync_out() {}
  void undo() {}
  // The bytes of the last step that stay read when its character is given back: its shift
  // or designation.
  size_t taken_alone() const { return shift_taken; }
  static bool graphic(unsigned b) { return b - 0x21 < 0x5E; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    iso2022::dynamic_state& now = st->now;
    shift_taken = 0;
    unsigned b = p[0];
    size_t at = 0;
    uint8_t shifted = now.shifted;
    int g0 = now.g[0];
    if (b == iso2022::so || b == iso2022::si) {
      if (left < 2 || now.half || (b == iso2022::so && now.g[1] < 0)) return false;
      shifted = b == iso2022::so;
      at = 1;
      b = p[1];
    } else if (b == iso2022::esc) {
      // A G0 designation (Japanese mail switches at every run of kanji), matched as the
      // engine matches: the first set whose whole escape sequence it is.
      // Only a G0 designation's second byte ("(", or "$" without ")", "*" or "+") is looked
      // up: the designations of G1..G3 are the engine's.
      if (now.half || left < 4 ||
          (p[1] != '(' && (p[1] != '$' || p[2] == ')' || p[2] == '*' || p[2] == '+')))
        return false;
      int match = -1;
      for (int i = 0; i < st->count && match < 0; ++i) {
        const iso2022::set_info& s = st->sets[i];
        if (s.escape_len > 0 && left > size_t(s.escape_len) &&
            std::memcmp(p, s.escape, size_t(s.escape_len)) == 0)
          match = i;
      }
      if (match < 0 || st->sets[match].shift != ISO2022_SHIFT_G0) return false;
      g0 = match;
      at = size_t(st->sets[match].escape_len);
      b = p[at];
    }
    if (b >= 0x80 || b == iso2022::esc || b == iso2022::so || b == iso2022::si) return false;
    // Another G0 set than the first: a pair of a 14-bit one (ISO-2022-JP-2's JIS X 0208),
    // else the engine's.
    const int two = shifted ? now.g[1] : g0 != 0 ? g0 : -1;
    if (g0 != 0 && !shifted && (st->sets[two].bytes != 2 || st->sets[two].table->code_bits != 14))
      return false;
    uint16_t v;
    size_t used;
    if (two >= 0 && graphic(b)) {
      if (left < at + 2 || !graphic(p[at + 1])) return false;
      const charset_table* t = st->sets[two].table;
      if (t->code_bits == 14) {  // its rows read here rather than through the table's call
        const uint16_t* row = static_cast<const uint16_t* const*>(t->to_ucs)[b];
        v = row ? row[p[at + 1]] : uint16_t(UCS_BAD_CHAR);
      } else {
        v = t->map_to_ucs(static_cast<uint16_t>(b << 8 | p[at + 1]));
      }
      used = at + 2;
    } else {
      // The first G0 set's byte, or a control or space, which are its whatever G0 holds.
      v = st->sets[0].table->map_to_ucs(static_cast<uint16_t>(b));
      used = at + 1;
    }
    if (v == UCS_BAD_CHAR) return false;
    now.shifted = shifted;
    now.g[0] = static_cast<int8_t>(g0);
    shift_taken = at;
    u = v;
    p += used;
    left -= used;
    return true;
  }
  iso2022::iso2022_state* st;
  size_t shift_taken = 0;  // the bytes of a shift or designation the last step read first
};

// ISO 2022 within a line: a character of set 0 when that is a G0 set (SI first if shifted
// out), or a character of the set in G1, shifted out (SO first if shifted in). That is the
// engine's choice too: set 0, G1's set, then the sets in list order. A head designation
// still to be written, a held base, and the line ends (the variants designate afresh after
// them or not) are the engine's. Pages are read here rather than through the table's call.
struct enc_iso2022 : stateless {
  explicit enc_iso2022(ces_instance* ces) : st(static_cast<iso2022::iso2022_state*>(ces->state)) {}
  // The table's code for u (below 0xFFFE), its pages read here rather than through the
  // table's call, as the EUC and 8-bit steps read theirs.
  static uint16_t code_of(const charset_table* t, uint32_t u) {
    const uint16_t* page = t->from_ucs[u >> 8];
    return page ? page[u & 0xFF] : uint16_t(UCS_BAD_CHAR);
  }
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    iso2022::dynamic_state& now = st->now;
    if (u >= 0xFFFE || u == '\r' || u == '\n' || now.head || now.g[0] != 0 || now.held) return 2;
    const iso2022::set_info& s0 = st->sets[0];
    if (s0.shift == ISO2022_SHIFT_G0) {
      uint16_t c = code_of(s0.table, u);
      if (c == iso2022::esc || c == iso2022::so || c == iso2022::si) return 2;
      if (c < 0x80) {
        size_t need = now.shifted ? 2 : 1;
        if (room < need) return 0;
        if (now.shifted) *o++ = iso2022::si;
        *o++ = static_cast<unsigned char>(c);
        room -= need;
        now.shifted = 0;
        return 1;
      }
    }
    if (now.g[1] >= 0) {
      uint16_t c = code_of(st->sets[now.g[1]].table, u);
      if (c != UCS_BAD_CHAR) {
        unsigned hi = c >> 8, lo = c & 0xFF;
        if (hi - 0x21 >= 0x5E || lo - 0x21 >= 0x5E) return 2;
        size_t need = now.shifted ? 2 : 3;
        if (room < need) return 0;
        if (!now.shifted) *o++ = iso2022::so;
        o[0] = static_cast<unsigned char>(hi);
        o[1] = static_cast<unsigned char>(lo);
        o += 2;
        room -= need;
        now.shifted = 1;
        return 1;
      }
    }
    return 2;
  }
  iso2022::iso2022_state* st;
};

}  // namespace qel::host

#endif
