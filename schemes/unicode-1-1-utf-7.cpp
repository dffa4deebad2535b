// SPDX-License-Identifier: MIT
// unicode-1-1-utf-7: RFC 2152 UTF-7, characters above U+FFFF as surrogate pairs in a run.
//
// The encoder writes only space, TAB, CR, LF, Set D and the base64 digits directly and
// base64-encodes everything else, the RFC's optional direct characters (Set O) and the
// other controls included; the end of a text closes an open run with its closing digit
// and "-". The decoder reads all of RFC 2152: Set O and raw controls as themselves, in a
// run or after one (any byte outside the alphabet ends a run), and "+-"; a run-ending "-"
// is consumed alone (UCS_STATE_ONLY). A run that ends ill-formed (inside a group, or with
// leftover bits that are not zero) is one invalid character, the byte ending the run with
// it, and what follows is read as text. A unit's 16 bits straddle digit boundaries (three
// units fill eight digits), so 0, 4 or 2 bits are carried from call to call. Lone
// surrogates, U+FFFE and U+FFFF are no characters either way.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/forms/utf7_runs.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

using utf7::alphabet;
constexpr const utf7::base64& digits = utf7::rfc2152;

using state = utf7::run_state;

constexpr const char* const names_list[] = {"unicode-1-1-utf-7", "utf-7", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  state& s = *static_cast<state*>(ces->state);
  const bool flush = ucs == UCS_NO_CHAR;
  if (!flush && (ucs > 0x10FFFF || ucs - 0xD800 < 0x800 || ucs == UCS_BAD_CHAR)) return -1;
  const utf7::cls k = utf7::write_class(ucs);
  const bool pair = ucs > 0xFFFF;
  const uint32_t carried = s.phase == 2 || s.phase == 3;  // a closing digit is pending
  // Every case states its room first, so that "no room" leaves everything untouched.
  uint32_t room;
  if (flush) {
    if (s.phase == 0) return 1;
    room = carried + 1;
  } else if (k == utf7::encoded || (k == utf7::plus && s.phase != 0)) {
    room = utf7::unit_digits(s.phase) + (s.phase == 0);
    if (pair) room += utf7::unit_digits(utf7::next_phase(s.phase));
  } else if (s.phase == 0) {
    room = k == utf7::plus ? 2 : 1;
  } else {
    room = carried + (k == utf7::direct ? 1 : 2);
  }
  if (*out_left < room) return 0;

  unsigned char* o = *out;
  if (!flush && (k == utf7::encoded || (k == utf7::plus && s.phase != 0))) {
    if (s.phase == 0) *o++ = '+';
    if (pair) {
      o = put_digits(digits, s, 0xD7C0 + (ucs >> 10), o);  // 0xD800 + ((ucs - 0x10000) >> 10)
      ucs = 0xDC00 | (ucs & 0x3FF);
    }
    o = put_digits(digits, s, ucs, o);
  } else if (s.phase == 0) {  // not the flush, which returned above
    *o++ = static_cast<unsigned char>(ucs);
    if (k == utf7::plus) *o++ = '-';
  } else {
    if (carried) *o++ = alphabet[s.carry & 0x3F];  // the carried bits, padded with zeros
    if (flush || k != utf7::direct) *o++ = '-';
    if (!flush) *o++ = static_cast<unsigned char>(ucs);
    s.phase = 0;
  }
  *out = o;
  *out_left -= room;
  return 1;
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
  const uint32_t b = q[0];
  const utf7::cls k = utf7::read_class(b);
  if (s.phase != 0) {
    if (k == utf7::digit || k == utf7::plus) {
      uint32_t used;
      const uint32_t c = read_char(digits, s, q, left, &used);
      return c == UCS_NO_CHAR ? c : take(used, c);
    }
    // Any other byte ends the run. Bits left over that are not zero make it ill-formed, and
    // the byte that ends it is part of that error, as Python and the system iconv read it.
    const bool clean = utf7::padding_clear(s);
    s.phase = 0;
    if (!clean) return take(1, UCS_BAD_CHAR);
    if (k == utf7::minus) return take(1, UCS_STATE_ONLY);
  }

  if (k == utf7::encoded) return take(1, UCS_BAD_CHAR);
  if (k != utf7::plus) return take(1, b);
  if (left < 2) return UCS_NO_CHAR;
  const utf7::cls k2 = utf7::read_class(q[1]);
  if (k2 == utf7::minus) return take(2, '+');
  if (k2 == utf7::digit || k2 == utf7::plus) {
    state opened{0, s.carry};
    uint32_t used;
    const uint32_t c = read_char(digits, opened, q + 1, left - 1, &used);
    if (c == UCS_NO_CHAR) return c;
    s = opened;
    return take(1 + used, c);
  }
  return take(1, UCS_BAD_CHAR);  // only the "+": the byte after it is read next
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
