// SPDX-License-Identifier: MIT
// The converter's inline steps for the SO/SI engine, beside its block (sosi_engine.hpp): a
// single byte or a pair in the shift state in force (or after the shift before it), and a value
// written by its lowest code, with the shift it needs. SO and SI as input, invalid input, the
// two-value pairs and the values the scheme writes by rules of its own (`encodes`, the pairs' first
// values) are the engine's, as is everything while a pair is half given out or a value held.
#ifndef QELICONV_HOST_SOSI_STEPS_HPP
#define QELICONV_HOST_SOSI_STEPS_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

#include "sosi_engine.hpp"
#include "step.hpp"

namespace qel::host {

// A shift before the character is taken with it (prose switches at every space). The engine
// reads a shift alone, so when the character cannot be written the shift stays taken: the loop
// keeps the input after it (taken_alone), and the state with it, as the engine's answers
// would.
struct dec_sosi {
  explicit dec_sosi(ces_instance* ces)
      : st(static_cast<sosi::sosi_state*>(ces->state)),
        to(st->index->to_ucs),
        count(st->index->count) {}
  void sync_in() {}
  void sync_out() {}
  void undo() {}
  // The bytes of the last step that stay read when its character is given back: its shift.
  size_t taken_alone() const { return shift_taken; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    sosi::changing& now = st->now;
    shift_taken = 0;
    if (now.half) return false;
    unsigned b = p[0];
    size_t at = 0;
    uint32_t shifted = now.shifted;
    if (b == st->shift_out || b == st->shift_in) {
      if (left < 2) return false;
      shifted = b == st->shift_out;
      b = p[1];
      at = 1;
    }
    uint32_t v;
    size_t used;
    if (!shifted) {
      // The shifts have no value in the table, so a second one falls to the engine here.
      v = to[sosi::swapped(*st, static_cast<unsigned char>(b))];
      used = at + 1;
    } else {
      if (left < at + 2) return false;
      const unsigned span = unsigned(st->last - st->first), c = p[at + 1];
      if (b - st->first > span || c - st->first > span) return false;
      const uint32_t pointer = 256 + (b - st->first) * st->per_lead + (c - st->first);
      if (pointer >= count) return false;
      v = to[pointer];
      used = at + 2;
    }
    if (v == UCS_BAD_CHAR) return false;
    now.shifted = shifted;
    shift_taken = at;
    u = v;
    p += used;
    left -= used;
    return true;
  }
  sosi::sosi_state* st;
  const uint32_t* to;
  uint32_t count;
  size_t shift_taken = 0;  // 1 when the last step read a shift before its character
};

struct enc_sosi : stateless {
  explicit enc_sosi(ces_instance* ces)
      : st(static_cast<sosi::sosi_state*>(ces->state)), pages(st->index->from_ucs) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    sosi::changing& now = st->now;
    if (u >= 0xFFFE || now.held || sosi::is_special(*st, u)) return 2;
    const uint16_t* page = pages[u >> 8];
    if (!page) return 2;
    const uint32_t pointer = page[u & 0xFF];
    if (pointer == UCS_BAD_CHAR) return 2;
    if (pointer < 256) {
      const size_t need = now.shifted ? 2 : 1;
      if (room < need) return 0;
      if (now.shifted) *o++ = st->shift_in;
      *o++ = sosi::swapped(*st, static_cast<unsigned char>(pointer));
      room -= need;
      now.shifted = 0;
      return 1;
    }
    const size_t need = now.shifted ? 2 : 3;
    if (room < need) return 0;
    if (!now.shifted) *o++ = st->shift_out;
    const uint32_t q = uint32_t((uint64_t(pointer - 256) * st->div_magic) >> 32);
    o[0] = static_cast<unsigned char>(st->first + q);
    o[1] = static_cast<unsigned char>(st->first + (pointer - 256 - q * st->per_lead));
    o += 2;
    room -= need;
    now.shifted = 1;
    return 1;
  }
  sosi::sosi_state* st;
  const uint16_t* const* pages;
};

}  // namespace qel::host

#endif
