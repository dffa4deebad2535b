// SPDX-License-Identifier: MIT
// UTF-8, shared by the utf-8 module's slots and the converter's inline steps: one character
// written, and the regular case of one read (the shortest form of a scalar value other than
// U+FFFE and U+FFFF), which both take first; the careful reading of everything else is the
// module's.
#ifndef QELICONV_FORMS_UTF8_HPP
#define QELICONV_FORMS_UTF8_HPP

#include <qeliconv/module.h>

#include <cstdint>

namespace utf8 {

inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Reads the character at p when it is regular: true with it in u and p and left moved on,
// else false with nothing changed.
template <class Size>
[[gnu::always_inline]] inline bool read_regular(const unsigned char*& p, Size& left, uint32_t& u) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    u = b0;
    ++p;
    --left;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !continuation(p[1])) return false;
    u = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
    p += 2;
    left -= 2;
    return true;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
    u = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return false;
    p += 3;
    left -= 3;
    return true;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
    u = (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    if (u < 0x10000 || u > 0x10FFFF) return false;
    p += 4;
    left -= 4;
    return true;
  }
  return false;
}

// Writes u: 1 written (o and room moved on), 0 no room (nothing written), `Refused` (the
// slots' -1, the converter's "slow") no scalar value or U+FFFE, U+FFFF (which a reader would
// refuse).
template <int Refused = -1, class Size>
[[gnu::always_inline]] inline int write(uint32_t u, unsigned char*& o, Size& room) {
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
    if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return Refused;
    if (room < 3) return 0;
    o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
    o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    o += 3;
    room -= 3;
    return 1;
  }
  if (u > 0x10FFFF) return Refused;
  if (room < 4) return 0;
  o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
  o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  o += 4;
  room -= 4;
  return 1;
}

}  // namespace utf8

#endif
