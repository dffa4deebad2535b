// SPDX-License-Identifier: MIT
// utf-7-imap: the modified UTF-7 of RFC 3501 that IMAP mailbox names are written in.
//
// Printable US-ASCII stands for itself, but "&", which opens a base64 run and is written
// "&-"; everything else goes in runs of the modified alphabet ("," for "/"), characters
// above U+FFFF as surrogate pairs, and every run is closed with "-" (at the end of a text
// too). The decoder is strict, as the RFC asks: raw controls and 8-bit bytes, "&" opening
// nothing, printable ASCII written in a run ("&" included, which is written "&-"), a run not
// closed by "-", a run opened right after the "-" closing another (a null shift: the second
// "&" is the error), leftover bits that are not zero, lone surrogates, U+FFFE and U+FFFF
// are invalid. A damaged run ends as UTF-7's does: a group cut short is one error with the
// byte after it, and what follows is read as text. A run's last character is given out only
// once the byte after it shows the run goes on or is closed, so a text that ends inside a
// run is incomplete.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/forms/utf7_runs.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const utf7::base64& digits = utf7::imap;
using state = utf7::run_state;  // the phase and carry of utf7_runs.hpp

constexpr const char* const names_list[] = {"utf-7-imap", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr bool printable(uint32_t u) { return u >= 0x20 && u <= 0x7E; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  state& s = *static_cast<state*>(ces->state);
  const bool flush = ucs == UCS_NO_CHAR;
  if (!flush && (ucs > 0x10FFFF || ucs - 0xD800 < 0x800 || ucs == UCS_BAD_CHAR)) return -1;
  const bool direct = printable(ucs);  // '&' included: written "&-"
  const uint32_t close = s.phase == 0 ? 0 : (s.phase == 2 || s.phase == 3) + 1;
  uint32_t room;
  if (flush) {
    room = close;
  } else if (direct) {
    room = close + (ucs == '&' ? 2 : 1);
  } else {
    room = (s.phase == 0) + utf7::unit_digits(s.phase);
    if (ucs > 0xFFFF) room += utf7::unit_digits(utf7::next_phase(s.phase));
  }
  if (*out_left < room) return 0;

  unsigned char* o = *out;
  if (flush || direct) {
    if (close > 1) *o++ = digits.digits[s.carry & 0x3F];  // the carried bits, zero-padded
    if (close) *o++ = '-';
    s.phase = 0;
    if (direct) *o++ = static_cast<unsigned char>(ucs);
    if (ucs == '&') *o++ = '-';
  } else {
    if (s.phase == 0) *o++ = '&';
    if (ucs > 0xFFFF) {
      o = utf7::put_digits(digits, s, 0xD7C0 + (ucs >> 10), o);
      ucs = 0xDC00 | (ucs & 0x3FF);
    }
    o = utf7::put_digits(digits, s, ucs, o);
  }
  *out = o;
  *out_left -= room;
  return 1;
}

// The decoder's phase just after the "-" that closed a run: outside a run, where "&" may
// not open another at once.
constexpr int8_t closed = -1;

// The character of the run at q (n bytes, q[0] a digit, the run's state in `s`), checked as
// the decoder requires, with the byte after it in sight. A group cut short is the shared
// rule's: one error with the byte that ends it.
uint32_t read_in_run(state& s, const unsigned char* q, uint32_t n, uint32_t* used) {
  state next = s;
  const uint32_t c = utf7::read_char(digits, next, q, n, used);
  if (c == UCS_NO_CHAR) return c;
  if (c != UCS_BAD_CHAR && *used == n) {  // the run must go on or be closed
    *used = 0;
    return UCS_NO_CHAR;
  }
  if (next.phase == 0 && q[*used - 1] == '-') next.phase = closed;  // the run closed with it
  s = next;
  return printable(c) ? UCS_BAD_CHAR : c;
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  const unsigned char* q = *in;
  state& s = *static_cast<state*>(ces->state);
  auto take = [&](uint32_t used, uint32_t value) {
    *in = q + used;
    *in_left = left - used;
    return value;
  };
  if (s.phase > 0) {
    if (digits.values[q[0]] != 0xFF) {
      uint32_t used;
      const uint32_t c = read_in_run(s, q, left, &used);
      return c == UCS_NO_CHAR ? c : take(used, c);
    }
    // A run ends at any other byte, but only "-" may end it, and its leftover bits must be
    // zero: otherwise that byte is the error.
    const bool clean = utf7::padding_clear(s) && q[0] == '-';
    s.phase = q[0] == '-' ? closed : 0;
    return take(1, clean ? UCS_STATE_ONLY : UCS_BAD_CHAR);
  }
  const bool after_run = s.phase == closed;
  if (q[0] != '&') {
    s.phase = 0;
    return take(1, printable(q[0]) ? q[0] : UCS_BAD_CHAR);
  }
  if (left < 2) return UCS_NO_CHAR;
  if (q[1] == '-') {
    s.phase = 0;
    return take(2, '&');
  }
  if (digits.values[q[1]] == 0xFF) {  // "&" opens nothing
    s.phase = 0;
    return take(1, UCS_BAD_CHAR);
  }
  // A run right after the "-" that closed one is a null shift, which RFC 3501 forbids (it
  // would give a name a second spelling): the "&" is the error, and the run is read on.
  if (after_run) {
    s = {1, 0};
    return take(1, UCS_BAD_CHAR);
  }
  state opened{1, 0};
  uint32_t used;
  const uint32_t c = read_in_run(opened, q + 1, left - 1, &used);
  if (c == UCS_NO_CHAR) return c;
  s = opened;
  return take(1 + used, c);
}

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
