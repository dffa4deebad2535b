// SPDX-License-Identifier: MIT
// The base64 runs of UTF-7 (RFC 2152) and of IMAP's modified UTF-7 (RFC 3501): a run's
// state, writing a unit's digits and reading a group of them back, surrogate pairs
// included. The two alphabets differ in the 64th digit only.
#ifndef QELICONV_FORMS_UTF7_RUNS_HPP
#define QELICONV_FORMS_UTF7_RUNS_HPP

#include <qeliconv/module.h>

#include <array>
#include <cstdint>
#include <qeliconv/forms/utf7_alphabet.hpp>

namespace utf7 {

// A base64 alphabet: its digits and the value of every byte, 0xFF outside it.
struct base64 {
  const char* digits;
  std::array<uint8_t, 256> values;
};

constexpr base64 make_base64(const char* digits) {
  base64 b{digits, {}};
  for (auto& v : b.values) v = 0xFF;
  for (int i = 0; i < 64; ++i) b.values[static_cast<unsigned char>(digits[i])] = uint8_t(i);
  return b;
}

constexpr base64 rfc2152 = make_base64(alphabet);
constexpr base64 imap =
    make_base64("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,");

// Two bytes at ces->state, zeroed by the host's open and reset.
//   phase: 0 outside a run; inside a run 1 (no bits carried), 2 (4 bits), 3 (2 bits).
//   carry: encoder, the carried low bits of the last unit already placed at the top of a
//   6-bit digit (bits 7-6 are leftovers, masked off); decoder, the last digit read of a
//   group that leaves bits over. Not cleared when a run ends.
struct run_state {
  int8_t phase;
  uint8_t carry;
};

// Writes the digits of unit c inside a run and moves the phase on; 2 or 3 bytes.
inline unsigned char* put_digits(const base64& b, run_state& s, uint32_t c, unsigned char* p) {
  const char* alphabet = b.digits;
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
  s.phase = next_phase(s.phase);
  return p;
}

// The length of the group at q in phase `phase` (3 digits, or 2 in phase 3), and whether
// the n bytes available hold it: 1 all digits, 0 cut short by the end, -1 a byte of it is no
// digit (looked for only among the bytes available).
inline int group_state(const base64& b, int phase, const unsigned char* q, uint32_t n,
                       uint32_t* len) {
  *len = phase == 3 ? 2 : 3;
  for (uint32_t i = 0; i < *len && i < n; ++i)
    if (b.values[q[i]] == 0xFF) return -1;
  return n >= *len ? 1 : 0;
}

// Reads the unit of the whole group at q and moves the phase on.
inline uint32_t read_group(const base64& b, run_state& s, const unsigned char* q) {
  const uint32_t d1 = b.values[q[0]], d2 = b.values[q[1]];
  const uint32_t d3 = s.phase == 3 ? 0 : b.values[q[2]];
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
  s.phase = next_phase(s.phase);
  return c;
}

// The regular case of a read inside a run, which the slots and the converter's step both take
// first: the whole group at q (its bytes there; phase 0 counts as 1) all digits, and its unit
// no surrogate, U+FFFE nor U+FFFF. True with the unit in u and the state moved on; else
// false with nothing changed.
[[gnu::always_inline]] inline bool read_unit(const base64& b, run_state& s, const unsigned char* q,
                                             uint32_t& u) {
  const uint32_t len = s.phase == 3 ? 2 : 3;
  for (uint32_t i = 0; i < len; ++i)
    if (b.values[q[i]] == 0xFF) return false;
  run_state t = s;
  const uint32_t v = read_group(b, t, q);
  if (v - 0xD800 < 0x800 || v >= UCS_BAD_CHAR) return false;
  s = t;
  u = v;
  return true;
}

// Whether the bits a run holds past its last unit are all zero, as RFC 2152 asks of the
// bits a run ends with (the decoder holds 2 of them in phase 2, 4 in phase 3).
inline bool padding_clear(const run_state& s) {
  return s.phase == 2 ? (s.carry & 0x03) == 0 : s.phase == 3 ? (s.carry & 0x0F) == 0 : true;
}

// Reads the character whose group starts at q inside a run (phase 0 counts as 1): a unit,
// or a high surrogate with the low one of the next group. Sets *used, and the state only
// with an answer other than UCS_NO_CHAR. A group cut short by a byte outside the alphabet
// is invalid: the run ends there, and its digits and that byte are consumed together (as
// Python and the system iconv read it), so the bytes after it are read as text again. A
// surrogate without its partner, U+FFFE and U+FFFF are invalid, their group consumed.
inline uint32_t read_char(const base64& b, run_state& state, const unsigned char* q, uint32_t n,
                          uint32_t* used) {
  uint32_t len = state.phase == 3 ? 2 : 3, regular;
  if (n >= len && read_unit(b, state, q, regular)) {
    *used = len;
    return regular;
  }
  const int first = group_state(b, state.phase, q, n, &len);
  *used = 0;
  if (first < 0) {
    while (b.values[q[*used]] != 0xFF) ++*used;
    ++*used;
    state.phase = 0;
    return UCS_BAD_CHAR;
  }
  if (first == 0) return UCS_NO_CHAR;  // nothing is decided before the group is whole
  *used = len;
  run_state s = state;
  const uint32_t unit = read_group(b, s, q);
  if (unit - 0xD800 < 0x400) {  // a high surrogate: its partner must follow in the run
    uint32_t len2;
    const int second = group_state(b, s.phase, q + len, n - len, &len2);
    if (second == 0) {
      *used = 0;
      return UCS_NO_CHAR;
    }
    state = s;
    if (second < 0) return UCS_BAD_CHAR;
    const uint32_t low = read_group(b, s, q + len);
    if (low - 0xDC00 >= 0x400) return UCS_BAD_CHAR;  // read afresh by the next call
    state = s;
    *used = len + len2;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  state = s;
  return unit - 0xD800 < 0x800 || unit >= UCS_BAD_CHAR ? UCS_BAD_CHAR : unit;
}

}  // namespace utf7

#endif
