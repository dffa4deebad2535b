// unicode-1-1-utf-7: RFC 2152 UTF-7, characters above U+FFFF as surrogate pairs in a run.
//
// The encoder writes only space, TAB, CR, LF, Set D and the base64 digits directly and
// base64-encodes everything else, the RFC's optional direct characters (Set O) and the
// other controls included; the end of a text closes an open run with its closing digit
// and "-". The decoder reads all of RFC 2152: Set O and raw controls as themselves, in a
// run or after one (any byte outside the alphabet ends a run), and "+-"; a run-ending "-"
// is consumed alone (UCS_STATE_ONLY). A unit's 16 bits
// straddle digit boundaries (three units fill eight digits), so 0, 4 or 2 bits are carried
// from call to call. Lone surrogates, U+FFFE and U+FFFF are no characters either way.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/scheme_module.hpp>

#include "utf7_alphabet.hpp"

namespace {

using utf7::alphabet;

// Two bytes at ces->state, zeroed by the host's open and reset.
//   phase: 0 outside a run; inside a run 1 (no bits carried), 2 (4 bits), 3 (2 bits).
//   carry: encoder, the carried low bits of the last unit already placed at the top of a
//   6-bit digit (bits 7-6 are leftovers, masked off); decoder, the last digit read of a
//   group that leaves bits over. Not cleared when a run ends.
struct utf7_state {
  int8_t phase;
  uint8_t carry;
};

constexpr const char* const names_list[] = {"unicode-1-1-utf-7", "utf-7", nullptr};

const char* const* names(ces_instance*) { return names_list; }

// Writes the digits of unit c inside a run and moves the phase on; 2 or 3 bytes.
inline unsigned char* put_digits(utf7_state& s, uint32_t c, unsigned char* p) {
  switch (s.phase) {
    case 2:
      *p++ = alphabet[(s.carry & 0x3C) | c >> 14];
      *p++ = alphabet[(c >> 8) & 0x3F];
      *p++ = alphabet[(c >> 2) & 0x3F];
      s.carry = static_cast<uint8_t>(c << 4);
      break;
    case 3:
      *p++ = alphabet[(s.carry & 0x30) | c >> 12];
      *p++ = alphabet[(c >> 6) & 0x3F];
      *p++ = alphabet[c & 0x3F];
      break;
    default:  // 0 or 1: nothing carried
      *p++ = alphabet[c >> 10];
      *p++ = alphabet[(c >> 4) & 0x3F];
      s.carry = static_cast<uint8_t>(c << 2);
      break;
  }
  s.phase = utf7::next_phase(s.phase);
  return p;
}

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  utf7_state& s = *static_cast<utf7_state*>(ces->state);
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
      o = put_digits(s, 0xD7C0 + (ucs >> 10), o);  // 0xD800 + ((ucs - 0x10000) >> 10)
      ucs = 0xDC00 | (ucs & 0x3FF);
    }
    o = put_digits(s, ucs, o);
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

// The length of the group at q in phase `phase` (3 digits, or 2 in phase 3), and whether
// the n bytes available hold it: 1 all digits, 0 cut short by the end, -1 a byte of it is no
// digit (looked for only among the bytes available).
inline int group_state(int phase, const unsigned char* q, uint32_t n, uint32_t* len) {
  *len = phase == 3 ? 2 : 3;
  for (uint32_t i = 0; i < *len && i < n; ++i)
    if (utf7::digit_values[q[i]] == 0xFF) return -1;
  return n >= *len ? 1 : 0;
}

// Reads the unit of the whole group at q and moves the phase on.
inline uint32_t read_group(utf7_state& s, const unsigned char* q) {
  const uint32_t d1 = utf7::digit_values[q[0]], d2 = utf7::digit_values[q[1]];
  const uint32_t d3 = s.phase == 3 ? 0 : utf7::digit_values[q[2]];
  uint32_t c;
  switch (s.phase) {
    case 2:
      c = (s.carry & 0x03u) << 14 | d1 << 8 | d2 << 2 | d3 >> 4;
      s.carry = static_cast<uint8_t>(d3);
      break;
    case 3:
      c = (s.carry & 0x0Fu) << 12 | d1 << 6 | d2;
      break;
    default:  // 0 or 1
      c = d1 << 10 | d2 << 4 | d3 >> 2;
      s.carry = static_cast<uint8_t>(d3);
      break;
  }
  s.phase = utf7::next_phase(s.phase);
  return c;
}

// Reads the character whose group starts at q inside a run (phase 0 counts as 1): a unit,
// or a high surrogate with the low one of the next group. Sets *used, and the state only
// with an answer other than UCS_NO_CHAR. A group with a byte outside the alphabet is
// invalid, consumed whole with the state kept; a surrogate without its partner, U+FFFE and
// U+FFFF are invalid, their group consumed.
inline uint32_t read_char(utf7_state& state, const unsigned char* q, uint32_t n, uint32_t* used) {
  uint32_t len;
  const int first = group_state(state.phase, q, n, &len);
  *used = 0;
  if (n < len) return UCS_NO_CHAR;  // nothing is decided before the group is whole
  *used = len;
  if (first < 0) return UCS_BAD_CHAR;
  utf7_state s = state;
  const uint32_t unit = read_group(s, q);
  if (unit - 0xD800 < 0x400) {  // a high surrogate: its partner must follow in the run
    uint32_t len2;
    const int second = group_state(s.phase, q + len, n - len, &len2);
    if (second == 0) {
      *used = 0;
      return UCS_NO_CHAR;
    }
    state = s;
    if (second < 0) return UCS_BAD_CHAR;
    const uint32_t low = read_group(s, q + len);
    if (low - 0xDC00 >= 0x400) return UCS_BAD_CHAR;  // read afresh by the next call
    state = s;
    *used = len + len2;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  state = s;
  return unit - 0xD800 < 0x800 || unit >= UCS_BAD_CHAR ? UCS_BAD_CHAR : unit;
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  const unsigned char* q = *in;
  utf7_state& s = *static_cast<utf7_state*>(ces->state);
  auto take = [&](uint32_t used, uint32_t value) {
    *in = q + used;
    *in_left = left - used;
    return value;
  };
  const uint32_t b = q[0];
  const utf7::cls k = utf7::read_class(b);
  if (k == utf7::encoded) return take(1, UCS_BAD_CHAR);  // in any phase; a run stays open

  if (s.phase != 0) {
    if (k == utf7::digit || k == utf7::plus) {
      uint32_t used;
      const uint32_t c = read_char(s, q, left, &used);
      return c == UCS_NO_CHAR ? c : take(used, c);
    }
    s.phase = 0;  // the run ends here
    if (k == utf7::minus) return take(1, UCS_STATE_ONLY);
  }

  if (k != utf7::plus) return take(1, b);
  if (left < 2) return UCS_NO_CHAR;
  const utf7::cls k2 = utf7::read_class(q[1]);
  if (k2 == utf7::minus) return take(2, '+');
  if (k2 == utf7::digit || k2 == utf7::plus) {
    utf7_state opened{0, s.carry};
    uint32_t used;
    const uint32_t c = read_char(opened, q + 1, left - 1, &used);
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
