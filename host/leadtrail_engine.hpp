// SPDX-License-Identifier: MIT
// The lead/trail engine's per-converter block and the converter's inline steps for it. The
// block is built at open from the scheme's leadtrail_scheme record and its 16-bit table; only
// its first field changes while converting, so that is all the host snapshots.
#ifndef QELICONV_HOST_LEADTRAIL_ENGINE_HPP
#define QELICONV_HOST_LEADTRAIL_ENGINE_HPP

#include <qeliconv/leadtrail.h>
#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

#define QEL_LT_INLINE [[gnu::always_inline]] inline

namespace qel::host::leadtrail {

constexpr uint32_t lead = 0xFFFFFFFFu;     // single[]: the byte begins a pair
constexpr uint32_t invalid = 0xFFFFFFFEu;  // single[]: the byte is no character alone
constexpr uint16_t no_lead = 0xFFFF;       // lead_base[]
constexpr uint8_t no_trail = 0xFF;         // trail_number[]

struct leadtrail_state {
  // 1 while the first of the two values of a pair pointer is out and its bytes are not yet
  // consumed (the second-value rule of module.h); the only field that changes.
  uint32_t half;
  uint32_t trails;      // trail bytes per lead
  uint32_t leads;       // lead bytes
  uint32_t div_magic;   // pointer / trails == (pointer * div_magic) >> 32 for every pointer
  bool ascii_is_ascii;  // bytes and values 0..0x7F are each other, both ways
  const pointer_table* index;
  const leadtrail_scheme* scheme;
  uint32_t single[256];            // a value (below 0x110000), `lead` or `invalid`
  uint16_t lead_base[256];         // the pointer of the lead with the first trail, or no_lead
  uint8_t trail_number[256];       // or no_trail
  uint8_t lead_byte[256];          // by lead number
  uint8_t trail_byte[256];         // by trail number
  uint64_t special[0x10000 / 64];  // BMP values the encoder's own rules touch: never inline
  // The composing encoder's base letter, held until the next value says whether it is the
  // first of a two-value pair (Big5-HKSCS: U+00CA U+0304 is 0x8862); 0 when none.
  uint32_t held;
};

// Opens the engine over `scheme`, which a scheme built around it names (gb18030); 0 or errno.
int open(ces_instance* ces, const leadtrail_scheme* scheme);

inline bool is_special(const leadtrail_state& st, uint32_t u) {
  return st.special[u >> 6] >> (u & 63) & 1;
}

// The two bytes of `pointer`; false for a pointer beyond the last lead.
QEL_LT_INLINE bool pointer_bytes(const leadtrail_state& st, uint32_t pointer, unsigned char* b) {
  uint32_t q = uint32_t((uint64_t(pointer) * st.div_magic) >> 32);
  if (q >= st.leads) return false;
  b[0] = st.lead_byte[q];
  b[1] = st.trail_byte[pointer - q * st.trails];
  return true;
}

// Decoding: a character alone, or a pair whose pointer has a value in the table. Invalid
// input, cut input, the private and the two-value pointers are the engine's; so is all
// input while a pair is half given out.
struct dec_leadtrail {
  explicit dec_leadtrail(ces_instance* ces)
      : st(static_cast<leadtrail_state*>(ces->state)),
        to_ucs(st->index->to_ucs),
        count(st->index->count) {
    sync_in();
  }
  void sync_in() { half = st->half; }
  void sync_out() {}
  void undo() {}
  QEL_LT_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (half) return false;
    unsigned b = p[0];
    uint32_t v = st->single[b];
    if (v < 0x110000) {
      u = v;
      ++p;
      --left;
      return true;
    }
    uint32_t base = st->lead_base[b];
    if (base == no_lead || left < 2) return false;
    uint32_t t = st->trail_number[p[1]];
    if (t == no_trail || base + t >= count) return false;
    v = to_ucs[base + t];
    if (v == UCS_BAD_CHAR) return false;
    u = v;
    p += 2;
    left -= 2;
    return true;
  }
  leadtrail_state* st;
  const uint32_t* to_ucs;
  uint32_t count;
  uint32_t half = 0;
};

// Encoding: ASCII, and BMP values outside the scheme's own rules written by their lowest
// pointer where the scheme does not exclude it; the engine does the same for these, and the
// rest.
struct enc_leadtrail {
  // The scalars are copied here, where the loop keeps them in registers: the bytes it writes
  // could alias the state block.
  explicit enc_leadtrail(ces_instance* ces)
      : st(static_cast<leadtrail_state*>(ces->state)),
        pages(st->index->from_ucs),
        excluded_first(st->scheme->excluded_first),
        excluded_count(st->scheme->excluded_count),
        div_magic(st->div_magic),
        leads(st->leads),
        trails(st->trails),
        ascii(st->ascii_is_ascii),
        held(st->held != 0) {}
  void undo() {}
  void sync_in() { held = st->held != 0; }
  void sync_out() {}
  QEL_LT_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (held) return 2;  // the base goes out before, or with, this value
    if (u < 0x80 && ascii) {
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(u);
      --room;
      return 1;
    }
    if (u > 0xFFFF || is_special(*st, u)) return 2;
    const uint16_t* page = pages[u >> 8];
    uint32_t pointer = page ? page[u & 0xFF] : UCS_BAD_CHAR;
    if (pointer == UCS_BAD_CHAR || pointer - excluded_first < excluded_count) return 2;
    uint32_t q = uint32_t((uint64_t(pointer) * div_magic) >> 32);
    if (q >= leads) return 2;
    if (room < 2) return 0;
    o[0] = st->lead_byte[q];
    o[1] = st->trail_byte[pointer - q * trails];
    o += 2;
    room -= 2;
    return 1;
  }
  const leadtrail_state* st;
  const uint16_t* const* pages;
  uint32_t excluded_first, excluded_count, div_magic, leads, trails;
  bool ascii;
  bool held;
};

}  // namespace qel::host::leadtrail

#endif
