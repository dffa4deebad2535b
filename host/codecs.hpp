// SPDX-License-Identifier: MIT
// Inline steps for the schemes a converter meets most, so that the conversion loop can run
// without two indirect calls per character. Each step handles only the regular case, whose
// result no module can differ on; anything else (a byte-order mark, invalid input, a
// character the target lacks, the first character of a UCS stream) answers "slow" and the
// loop calls the module itself, so every answer stays the module's own.
#ifndef QELICONV_HOST_CODECS_HPP
#define QELICONV_HOST_CODECS_HPP

#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "euc_engine.hpp"
#include "iso2022_engine.hpp"
#include "leadtrail_engine.hpp"
#include "ucs_units.hpp"
#include "utf7_runs.hpp"

#define QEL_INLINE [[gnu::always_inline]] inline

namespace qel::host {

enum class codec { other, table8, utf8, ucs2, ucs4, units, utf7, euc, iso2022, leadtrail };

// The lead/trail family's steps live with its engine.
using leadtrail::dec_leadtrail;
using leadtrail::enc_leadtrail;

// What the loop asks of every step that keeps nothing of its own: undo() gives back what a
// character read changed, sync_in()/sync_out() load and store state kept aside in registers.
struct stateless {
  void undo() {}
  void sync_in() {}
  void sync_out() {}
};

// Decoders: true with the character read and the input advanced, or false for "slow".
struct dec_other : stateless {
  explicit dec_other(ces_instance*) {}
  QEL_INLINE bool step(const unsigned char*&, size_t&, uint32_t&) { return false; }
};

struct dec_table8 : stateless {
  explicit dec_table8(ces_instance* ces) {
    auto* t = static_cast<const charset_table*>(ces->state);
    to = static_cast<const uint16_t*>(t->to_ucs);
    limit = t->code_bits == 7 ? 0x80 : 0x100;
  }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b = *p;
    if (b >= limit || to[b] == UCS_BAD_CHAR) return false;
    u = to[b];
    ++p;
    --left;
    return true;
  }
  const uint16_t* to;
  unsigned limit;
};

struct dec_utf8 : stateless {
  explicit dec_utf8(ces_instance*) {}
  static bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b0 = p[0];
    if (b0 < 0x80) {
      u = b0;
      ++p;
      --left;
      return true;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (left < 2 || !cont(p[1])) return false;
      u = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
      p += 2;
      left -= 2;
      return true;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (left < 3 || !cont(p[1]) || !cont(p[2])) return false;
      u = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return false;
      p += 3;
      left -= 3;
      return true;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return false;
      u = (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      if (u < 0x10000 || u > 0x10FFFF) return false;
      p += 4;
      left -= 4;
      return true;
    }
    return false;
  }
};

// The marked UCS forms (iso-10646-ucs-2, iso-10646-ucs-4, utf-32): their int32 state, read
// once, and their range. The steps here never change the state (the marks and the first
// character are the module's), so it is read again only after the module ran.
struct ucs_state : stateless {
  explicit ucs_state(ces_instance* ces)
      : state(static_cast<const int32_t*>(ces->state)), range(ucs_units::form_of(ces).range) {
    sync_in();
  }
  void sync_in() { value = *state; }
  const int32_t* state;
  uint8_t range;
  int32_t value = 0;
};

// The state is 0 at the start of the text (the module's, since a mark may stand there), 1
// high byte first, 2 low first.
struct dec_ucs2 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (left < 2) return false;
    if (value == 0) return false;  // where a mark may stand
    unsigned b0 = p[0], b1 = p[1];
    u = value == 2 ? b0 | b1 << 8 : b0 << 8 | b1;
    if (u >= 0xFFFE) return false;
    p += 2;
    left -= 2;
    return true;
  }
};

struct dec_ucs4 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (left < 4) return false;
    if (value == 0) return false;  // where a mark may stand
    uint32_t be = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    u = value == 2 ? __builtin_bswap32(be) : be;
    if (!ucs_units::carries(range, u)) return false;
    p += 4;
    left -= 4;
    return true;
  }
};

// The unmarked fixed-width forms (ucs-2be/le, ucs-4be/le, utf-32be/le, wchar_t): a unit the
// form carries, in its order; everything else is the module's.
struct units_form : stateless {
  explicit units_form(ces_instance* ces) : f(ucs_units::form_of(ces)) {}
  ucs_units::form f;
};

struct dec_units : units_form {
  using units_form::units_form;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (left < f.bytes) return false;
    u = ucs_units::get(p, f.bytes, f.low_first);
    if (!ucs_units::carries(f.range, u)) return false;
    p += f.bytes;
    left -= f.bytes;
    return true;
  }
};

// UTF-7's state: byte 0 the phase (0 outside a run; 1, 2, 3 inside with 0, 4 or 2 bits
// carried), byte 1 the carry. Direct bytes, "+-" and the groups of a run are read here; a
// run-ending "-", a run ending with padding bits that are not zero, invalid bytes and
// groups, surrogates, the two special values and input that ends too early are the
// module's. A character read here changes the state, which undo() gives back when the
// character is not written.
// UTF-7's phase and carry (bytes 0 and 1 of its state), kept in registers while the loop
// runs, out of reach of the bytes it writes; stored back before the module is called and at
// the end.
struct utf7_registers {
  explicit utf7_registers(ces_instance* ces) : st(static_cast<unsigned char*>(ces->state)) {
    sync_in();
  }
  void sync_in() {
    phase_ = st[0];
    carry_ = st[1];
  }
  void sync_out() {
    st[0] = static_cast<unsigned char>(phase_);
    st[1] = static_cast<unsigned char>(carry_);
  }
  bool outside_run() const { return phase_ == 0; }
  unsigned char* st;
  unsigned phase_ = 0, carry_ = 0;
};

struct dec_utf7 : utf7_registers {
  using utf7_registers::utf7_registers;
  static utf7::cls class_of_byte(unsigned b) { return utf7::read_class(b); }
  static bool plain(utf7::cls k) {
    return k == utf7::direct || k == utf7::digit || k == utf7::minus;
  }
  // Reads the group at g in `phase` (0 counts as 1) into u and the state; false if invalid.
  QEL_INLINE bool group(const unsigned char* g, unsigned phase, uint32_t& u) {
    unsigned d1 = utf7::rfc2152.values[g[0]], d2 = utf7::rfc2152.values[g[1]];
    unsigned d3 = phase == 3 ? 0 : utf7::rfc2152.values[g[2]];
    if (d1 == 0xFF || d2 == 0xFF || d3 == 0xFF) return false;
    uint32_t v;
    unsigned carry = carry_;
    if (phase <= 1)
      v = d1 << 10 | d2 << 4 | d3 >> 2;
    else if (phase == 2)
      v = (carry & 0x3) << 14 | d1 << 8 | d2 << 2 | d3 >> 4;
    else
      v = (carry & 0xF) << 12 | d1 << 6 | d2;
    if (v >= 0xFFFE || v - 0xD800 < 0x800) return false;  // surrogates are the module's
    if (phase != 3) carry_ = d3;
    phase_ = phase <= 1 ? 2 : phase == 2 ? 3 : 1;
    u = v;
    return true;
  }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    utf7::cls k = class_of_byte(p[0]);
    unsigned phase = phase_;
    saved_phase = phase_;
    saved_carry = carry_;
    size_t used;
    if (phase == 0) {
      if (plain(k)) {
        u = p[0];
        used = 1;
      } else if (k == utf7::plus && left >= 2 && class_of_byte(p[1]) == utf7::minus) {
        u = '+';
        used = 2;
      } else if (k == utf7::plus && left >= 4 && group(p + 1, 0, u)) {
        used = 4;
      } else {
        return false;
      }
    } else if (k == utf7::direct) {  // ends the run and is itself, if its padding is zero
      if (carry_ & (phase == 2 ? 0x03 : phase == 3 ? 0x0F : 0)) return false;
      phase_ = 0;
      u = p[0];
      used = 1;
    } else if (k == utf7::digit || k == utf7::plus) {
      used = phase == 3 ? 2 : 3;
      if (left < used || !group(p, phase, u)) return false;
    } else {  // a run-ending "-" is state only: the module's
      return false;
    }
    p += used;
    left -= used;
    return true;
  }
  void undo() {
    phase_ = saved_phase;
    carry_ = saved_carry;
  }
  unsigned saved_phase = 0, saved_carry = 0;
};

// EUC: a byte below 0x80 from code set 0, two bytes 0xA1..0xFE from the two-byte set that
// takes no prefix, when that is code set 1 (as in euc-jp and gb2312). Prefixed code sets,
// and every code these tables lack, are the engine's.
struct dec_euc : stateless {
  explicit dec_euc(ces_instance* ces) {
    auto* st = static_cast<const euc::euc_state*>(ces->state);
    const charset_table* t0 = st->sets[0].table;
    plain = static_cast<const uint16_t*>(t0->to_ucs);
    plain_limit = t0->code_bits == 7 ? 0x80 : 0x100;
    if (st->plain_high == 1 && st->sets[1].code_bytes == 2)
      rows = static_cast<const uint16_t* const*>(st->sets[1].table->to_ucs);
    // The code sets behind SS2 and SS3; as in the engine, the last set of a prefix counts.
    for (int i = 1; i < st->count; ++i) {
      const euc::codeset& cs = st->sets[i];
      if (cs.prefix != 0x8E && cs.prefix != 0x8F) continue;
      prefixed& x = single[cs.prefix - 0x8E];
      x = {};
      x.bytes = cs.code_bytes;
      if (cs.code_bytes == 2)
        x.rows = static_cast<const uint16_t* const*>(cs.table->to_ucs);
      else
        x.codes = static_cast<const uint16_t*>(cs.table->to_ucs),
        x.seven = cs.table->code_bits == 7;
    }
  }
  static bool euc_byte(unsigned b) { return b - 0xA1 < 0x5E; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b = p[0];
    if (b < 0x80) {
      if (b >= plain_limit || plain[b] == UCS_BAD_CHAR) return false;
      u = plain[b];
      ++p;
      --left;
      return true;
    }
    if (b == 0x8E || b == 0x8F) return shifted(single[b - 0x8E], p, left, u);
    if (!rows || left < 2 || !euc_byte(b) || !euc_byte(p[1])) return false;
    const uint16_t* row = rows[b & 0x7F];
    if (!row || row[p[1] & 0x7F] == UCS_BAD_CHAR) return false;
    u = row[p[1] & 0x7F];
    p += 2;
    left -= 2;
    return true;
  }
  // A mapped character behind SS2 or SS3; everything else is the engine's.
  struct prefixed {
    int bytes = 0;  // 0: no set behind this prefix
    const uint16_t* const* rows = nullptr;
    const uint16_t* codes = nullptr;
    bool seven = false;
  };
  static bool shifted(const prefixed& x, const unsigned char*& p, size_t& left, uint32_t& u) {
    uint16_t v;
    if (x.bytes == 2) {
      if (left < 3 || !euc_byte(p[1]) || !euc_byte(p[2])) return false;
      const uint16_t* row = x.rows[p[1] & 0x7F];
      v = row ? row[p[2] & 0x7F] : uint16_t(UCS_BAD_CHAR);
    } else if (x.bytes == 1) {
      if (left < 2 || !euc_byte(p[1])) return false;
      v = x.codes[x.seven ? p[1] & 0x7F : p[1]];
    } else {
      return false;
    }
    if (v == UCS_BAD_CHAR) return false;
    u = v;
    p += 1 + x.bytes;
    left -= 1 + x.bytes;
    return true;
  }
  const uint16_t* plain;
  unsigned plain_limit;
  const uint16_t* const* rows = nullptr;
  prefixed single[2];  // SS2, SS3
};

// ISO 2022: within a line, a G0 byte or a G1 pair in the shift state in force. Escape
// sequences, shifts and everything unmapped are the engine's.
struct dec_iso2022 : stateless {
  explicit dec_iso2022(ces_instance* ces)
      : st(static_cast<const iso2022::iso2022_state*>(ces->state)) {}
  static bool graphic(unsigned b) { return b - 0x21 < 0x5E; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b = p[0];
    if (b >= 0x80 || b == iso2022::esc || b == iso2022::so || b == iso2022::si) return false;
    const iso2022::dynamic_state& now = st->now;
    if (now.shifted && graphic(b)) {
      if (left < 2 || !graphic(p[1])) return false;
      uint16_t v = st->sets[now.g[1]].table->map_to_ucs(static_cast<uint16_t>(b << 8 | p[1]));
      if (v == UCS_BAD_CHAR) return false;
      u = v;
      p += 2;
      left -= 2;
      return true;
    }
    uint16_t v = st->sets[now.g[0]].table->map_to_ucs(static_cast<uint16_t>(b));
    if (v == UCS_BAD_CHAR) return false;
    u = v;
    ++p;
    --left;
    return true;
  }
  const iso2022::iso2022_state* st;
};

// Encoders: 1 written, 0 no room (nothing written), 2 for "slow".
struct enc_other : stateless {
  explicit enc_other(ces_instance*) {}
  QEL_INLINE int step(uint32_t, unsigned char*&, size_t&) { return 2; }
};

struct enc_table8 : stateless {
  explicit enc_table8(ces_instance* ces)
      : pages(static_cast<const charset_table*>(ces->state)->from_ucs) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u > 0xFFFF) return 2;
    const uint16_t* page = pages[u >> 8];
    if (!page) return 2;
    uint16_t c = page[u & 0xFF];
    if (c > 0xFF) return 2;
    if (!room) return 0;
    *o++ = static_cast<unsigned char>(c);
    --room;
    return 1;
  }
  const uint16_t* const* pages;
};

struct enc_utf8 : stateless {
  explicit enc_utf8(ces_instance*) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u < 0x80) {
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(u);
      room -= 1;
      return 1;
    }
    if (u < 0x800) {
      if (room < 2) return 0;
      o[0] = static_cast<unsigned char>(0xC0 | u >> 6);
      o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      o += 2;
      room -= 2;
      return 1;
    }
    if (u < 0x10000) {
      if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return 2;
      if (room < 3) return 0;
      o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
      o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      o += 3;
      room -= 3;
      return 1;
    }
    if (u > 0x10FFFF) return 2;
    if (room < 4) return 0;
    o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
    o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    o += 4;
    room -= 4;
    return 1;
  }
};

// After its first character (mark written) a UCS encoder's state is the order it writes:
// 1 high byte first (iso-10646-ucs-2, iso-10646-ucs-4), 2 low first (utf-32). UCS-2's is
// always 1, which the ASCII runs into it count on.
struct enc_ucs2 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (value != 1 || u >= 0xFFFE) return 2;
    if (room < 2) return 0;
    o[0] = static_cast<unsigned char>(u >> 8);
    o[1] = static_cast<unsigned char>(u);
    o += 2;
    room -= 2;
    return 1;
  }
};

struct enc_ucs4 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (value == 0 || !ucs_units::carries(range, u)) return 2;
    if (room < 4) return 0;
    const uint32_t be = value == 2 ? __builtin_bswap32(u) : u;
    o[0] = static_cast<unsigned char>(be >> 24);
    o[1] = static_cast<unsigned char>(be >> 16);
    o[2] = static_cast<unsigned char>(be >> 8);
    o[3] = static_cast<unsigned char>(be);
    o += 4;
    room -= 4;
    return 1;
  }
};

struct enc_units : units_form {
  using units_form::units_form;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (!ucs_units::carries(f.range, u)) return 2;
    if (room < f.bytes) return 0;
    ucs_units::put(o, u, f.bytes, f.low_first);
    o += f.bytes;
    room -= f.bytes;
    return 1;
  }
};

// The UTF-7 writer, all of it but the flush and surrogate pairs: the runs' digits, their
// ends, "+-".
struct enc_utf7 : utf7_registers {
  using utf7_registers::utf7_registers;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u >= 0xFFFE || u - 0xD800 < 0x800) return 2;
    utf7::cls k = utf7::write_class(u);
    unsigned phase = phase_;
    const char* a = utf7::alphabet;
    if (phase == 0) {
      if (k == utf7::encoded) {
        if (room < 3) return 0;
        o[0] = '+';
        o[1] = static_cast<unsigned char>(a[u >> 10]);
        o[2] = static_cast<unsigned char>(a[(u >> 4) & 0x3F]);
        carry_ = (u << 2) & 0xFF;
        phase_ = 2;
        o += 3;
        room -= 3;
        return 1;
      }
      if (k == utf7::plus) {
        if (room < 2) return 0;
        o[0] = '+';
        o[1] = '-';
        o += 2;
        room -= 2;
        return 1;
      }
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(u);
      --room;
      return 1;
    }
    size_t carried = phase >= 2;
    unsigned carry = carry_;
    if (k == utf7::encoded || k == utf7::plus) {
      if (room < carried + 2) return 0;
      if (phase == 1) {
        o[0] = static_cast<unsigned char>(a[u >> 10]);
        o[1] = static_cast<unsigned char>(a[(u >> 4) & 0x3F]);
        carry_ = (u << 2) & 0xFF;
        phase_ = 2;
      } else if (phase == 2) {
        o[0] = static_cast<unsigned char>(a[(carry & 0x3C) | u >> 14]);
        o[1] = static_cast<unsigned char>(a[(u >> 8) & 0x3F]);
        o[2] = static_cast<unsigned char>(a[(u >> 2) & 0x3F]);
        carry_ = (u << 4) & 0xFF;
        phase_ = 3;
      } else {
        o[0] = static_cast<unsigned char>(a[(carry & 0x30) | u >> 12]);
        o[1] = static_cast<unsigned char>(a[(u >> 6) & 0x3F]);
        o[2] = static_cast<unsigned char>(a[u & 0x3F]);
        phase_ = 1;
      }
      o += carried + 2;
      room -= carried + 2;
      return 1;
    }
    size_t dash = k != utf7::direct;  // a digit or "-" after a run needs the "-"
    size_t need = carried + dash + 1;
    if (room < need) return 0;
    unsigned char* w = o;
    if (carried) *w++ = static_cast<unsigned char>(a[carry & 0x3F]);
    if (dash) *w++ = '-';
    *w = static_cast<unsigned char>(u);
    phase_ = 0;
    o += need;
    room -= need;
    return 1;
  }
};

// EUC: code set 0 for its characters below 0x80, else code set 1 when it is the two-byte set
// without prefix; the engine tries the sets in the same order, so the choice is the same.
struct enc_euc : stateless {
  explicit enc_euc(ces_instance* ces) {
    auto* st = static_cast<const euc::euc_state*>(ces->state);
    plain = st->sets[0].table->from_ucs;
    plain_end = st->plain_end;
    if (st->plain_high == 1 && st->sets[1].code_bytes == 2) high = st->sets[1].table->from_ucs;
    // A set without prefix after these ends the search: its characters are the module's.
    for (int n = 2; n < st->count && st->sets[n].prefix; ++n) {
      const euc::codeset& cs = st->sets[n];
      extra[extras++] = {cs.table->from_ucs, cs.prefix, cs.code_bytes == 2,
                         cs.table->code_bits == 8};
    }
  }
  static uint16_t find(const uint16_t* const* pages, uint32_t u) {
    const uint16_t* page = pages[u >> 8];
    return page ? page[u & 0xFF] : uint16_t(UCS_BAD_CHAR);
  }
  static bool euc_byte(unsigned b) { return b - 0xA1 < 0x5E; }
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u >= 0xFFFE) return 2;
    uint16_t c = u < plain_end ? find(plain, u) : uint16_t(UCS_BAD_CHAR);
    if (c < 0x80) {
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(c);
      --room;
      return 1;
    }
    if (c != UCS_BAD_CHAR || !high) return 2;
    c = find(high, u);
    if (c != UCS_BAD_CHAR) {
      unsigned hi = (c >> 8) | 0x80, lo = (c & 0xFF) | 0x80;
      if (!euc_byte(hi) || !euc_byte(lo)) return 2;
      if (room < 2) return 0;
      o[0] = static_cast<unsigned char>(hi);
      o[1] = static_cast<unsigned char>(lo);
      o += 2;
      room -= 2;
      return 1;
    }
    return shifted(u, o, room);
  }
  // The code sets after the first two, in the engine's order: SS2's and SS3's, read off the
  // engine's block once, so that the loop looks only at their pages.
  struct prefixed {
    const uint16_t* const* pages;
    unsigned char prefix;
    bool two;    // two-byte codes, else one byte
    bool eight;  // one-byte codes of an 8-bit set, written as they are
  };
  QEL_INLINE int shifted(uint32_t u, unsigned char*& o, size_t& room) const {
    for (int n = 0; n < extras; ++n) {
      const prefixed& x = extra[n];
      uint16_t c = find(x.pages, u);
      if (c == UCS_BAD_CHAR) continue;
      if (x.two) {
        unsigned hi = (c >> 8) | 0x80, lo = (c & 0xFF) | 0x80;
        if (!euc_byte(hi) || !euc_byte(lo)) continue;
        if (room < 3) return 0;
        o[0] = x.prefix;
        o[1] = static_cast<unsigned char>(hi);
        o[2] = static_cast<unsigned char>(lo);
        o += 3;
        room -= 3;
        return 1;
      }
      unsigned v = x.eight ? c : c | 0x80;
      if (c > 0xFF || !euc_byte(v)) continue;
      if (room < 2) return 0;
      o[0] = x.prefix;
      o[1] = static_cast<unsigned char>(v);
      o += 2;
      room -= 2;
      return 1;
    }
    return 2;  // the module answers for characters no set has
  }
  const uint16_t* const* plain;
  uint32_t plain_end;
  const uint16_t* const* high = nullptr;
  prefixed extra[euc::max_codesets - 2];
  int extras = 0;
};

// ISO 2022 within a line: a character of the set in G1, shifted out (SO first if shifted in),
// or a character of set 0 when that is a G0 set the set in G1 lacks (SI first if shifted
// out). That is the engine's choice too: G1's set first, then the sets in list order.
struct enc_iso2022 : stateless {
  explicit enc_iso2022(ces_instance* ces) : st(static_cast<iso2022::iso2022_state*>(ces->state)) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u >= 0xFFFE || u == '\r' || u == '\n') return 2;
    iso2022::dynamic_state& now = st->now;
    if (now.g[1] >= 0) {
      uint16_t c = st->sets[now.g[1]].table->map_from_ucs(static_cast<uint16_t>(u));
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
    const iso2022::set_info& s0 = st->sets[0];
    if (s0.shift != ISO2022_SHIFT_G0) return 2;
    uint16_t c = s0.table->map_from_ucs(static_cast<uint16_t>(u));
    if (c >= 0x80 || c == iso2022::esc || c == iso2022::so || c == iso2022::si) return 2;
    size_t need = now.shifted ? 2 : 1;
    if (room < need) return 0;
    if (now.shifted) *o++ = iso2022::si;
    *o++ = static_cast<unsigned char>(c);
    room -= need;
    now.shifted = 0;
    return 1;
  }
  iso2022::iso2022_state* st;
};

}  // namespace qel::host

#endif
