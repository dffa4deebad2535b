// SPDX-License-Identifier: MIT
// What the UTF-7 schemes and the converter's UTF-7 steps share: the base64 alphabet and the
// classes of the characters below 0x80, as written and as read.
#ifndef QELICONV_FORMS_UTF7_ALPHABET_HPP
#define QELICONV_FORMS_UTF7_ALPHABET_HPP

#include <array>
#include <cstdint>

namespace utf7 {

enum cls : uint8_t {
  direct,   // itself; ends a run without "-"
  digit,    // a base64 digit as itself; ends a run with "-"
  encoded,  // written inside a run only; as a byte read, invalid
  plus,     // "+": "+-" outside a run, digits inside
  minus,    // "-": ends a run and is absorbed by the decoder
};

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool is_digit(unsigned u) {
  return u == '/' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
// RFC 2152's Set D punctuation and the spaces it lets stand for themselves.
constexpr bool is_written_direct(unsigned u) {
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\'' || u == '(' || u == ')' ||
         u == ',' || u == '.' || u == ':' || u == '?';
}
// Set O, the optional direct characters, which other writers put as themselves.
constexpr bool is_optional_direct(unsigned u) {
  for (const char* c = "!\"#$%&*;<=>@[]^_`{|}"; *c; ++c)
    if (u == static_cast<unsigned char>(*c)) return true;
  return false;
}

constexpr std::array<cls, 128> classes(bool reading) {
  std::array<cls, 128> c{};
  for (unsigned u = 0; u < 128; ++u) {
    if (is_digit(u))
      c[u] = digit;
    else if (u == '+')
      c[u] = plus;
    else if (u == '-')
      c[u] = minus;
    else if (is_written_direct(u) || (reading && (u < 0x20 || is_optional_direct(u))))
      c[u] = direct;  // raw controls and Set O are read, never written
    else
      c[u] = encoded;
  }
  return c;
}

// The class a value below 0x80 is written in (every other value is `encoded`).
constexpr std::array<cls, 128> write_classes = classes(false);
// The class of a byte read (bytes from 0x80 are `encoded`: invalid).
constexpr std::array<cls, 128> read_classes = classes(true);

inline cls write_class(uint32_t u) { return u < 0x80 ? write_classes[u] : encoded; }
inline cls read_class(uint32_t b) { return b < 0x80 ? read_classes[b] : encoded; }

// A run's phase: 0 outside, then 1, 2, 3 with 0, 4 or 2 bits carried. The digits one 16-bit
// unit takes in a phase, and the phase after it.
constexpr uint32_t unit_digits(int phase) { return phase == 2 || phase == 3 ? 3 : 2; }
constexpr int8_t next_phase(int phase) { return phase == 2 ? 3 : phase == 3 ? 1 : 2; }

}  // namespace utf7

#endif
