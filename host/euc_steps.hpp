// SPDX-License-Identifier: MIT
// The converter's inline steps for the EUC engine, beside its block (euc_engine.hpp).
#ifndef QELICONV_HOST_EUC_STEPS_HPP
#define QELICONV_HOST_EUC_STEPS_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

#include "euc_engine.hpp"
#include "step.hpp"

namespace qel::host {

// EUC: a byte below 0x80 from code set 0, two bytes 0xA1..0xFE from the two-byte set that
// takes no prefix, when that is code set 1 (as in euc-jp and gb2312). Prefixed code sets,
// and every code these tables lack, are the engine's; so are the sets behind two-byte
// prefixes (EUC-TW's planes).
struct dec_euc : stateless {
  explicit dec_euc(ces_instance* ces) {
    auto* st = static_cast<const euc::euc_state*>(ces->state);
    const charset_table* t0 = st->sets[0].table;
    plain = static_cast<const uint16_t*>(t0->to_ucs);
    plain_limit = t0->code_bits == 7 ? 0x80 : 0x100;
    if (st->plain_high == 1 && st->sets[1].table->code_bits == 14)
      rows = static_cast<const uint16_t* const*>(st->sets[1].table->to_ucs);
    // The code sets behind SS2 and SS3; as in the engine, the last set of a prefix counts.
    for (int i = 1; i < st->count; ++i) {
      const euc::codeset& cs = st->sets[i];
      if ((cs.prefix != 0x8E && cs.prefix != 0x8F) || cs.prefix2) continue;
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

// EUC: code set 0 for its characters below 0x80, else code set 1 when it is the two-byte set
// without prefix; the engine tries the sets in the same order, so the choice is the same.
struct enc_euc : stateless {
  explicit enc_euc(ces_instance* ces) {
    auto* st = static_cast<const euc::euc_state*>(ces->state);
    plain = st->sets[0].table->from_ucs;
    plain_end = st->plain_end;
    if (st->plain_high == 1 && st->sets[1].table->code_bits == 14)
      high = st->sets[1].table->from_ucs;
    // A set without prefix or behind a two-byte prefix ends the search: its characters and
    // those of the sets after it are the module's.
    for (int n = 2; n < st->count && st->sets[n].prefix && !st->sets[n].prefix2; ++n) {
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

}  // namespace qel::host

#endif
