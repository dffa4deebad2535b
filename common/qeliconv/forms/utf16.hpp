// SPDX-License-Identifier: MIT
// The UTF-16 code-unit work shared by the utf-16, utf-16be and utf-16le modules.
//
// Strict both ways: encode refuses surrogates, values above U+10FFFF and U+FFFE (which
// decode would refuse); decode answers UCS_BAD_CHAR for a lone surrogate (consuming its
// unit only, so a following unit is read afresh) and for U+FFFE and U+FFFF, whose values
// are the host's two special answers (consuming their unit).
#ifndef QELICONV_FORMS_UTF16_HPP
#define QELICONV_FORMS_UTF16_HPP

#include <qeliconv/module.h>

#include <cstdint>

namespace utf16 {

template <bool LowFirst>
inline uint32_t unit(const unsigned char* p) {
  return LowFirst ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

template <bool LowFirst>
inline void put_unit(unsigned char* p, uint32_t u) {
  p[LowFirst ? 1 : 0] = static_cast<unsigned char>(u >> 8);
  p[LowFirst ? 0 : 1] = static_cast<unsigned char>(u);
}

// Writes `ucs`, preceded by the byte-order mark U+FEFF when `mark` is set; answers as
// encode does.
template <bool LowFirst>
inline int encode(uint32_t ucs, unsigned char** out, uint32_t* out_left, bool mark = false) {
  uint32_t n = 2;
  if (ucs < 0x10000) {
    if (ucs - 0xD800 < 0x800) return -1;
    if (ucs >= UCS_BAD_CHAR) return ucs == UCS_NO_CHAR ? 1 : -1;  // the flush: nothing open
  } else if (ucs <= 0x10FFFF) {
    n = 4;
  } else {
    return -1;
  }
  if (mark) n += 2;
  if (*out_left < n) return 0;
  unsigned char* p = *out;
  if (mark) {
    put_unit<LowFirst>(p, 0xFEFF);
    p += 2;
  }
  if (ucs < 0x10000) {
    put_unit<LowFirst>(p, ucs);
  } else {
    put_unit<LowFirst>(p, 0xD7C0 + (ucs >> 10));  // 0xD800 + ((ucs - 0x10000) >> 10)
    put_unit<LowFirst>(p + 2, 0xDC00 | (ucs & 0x3FF));
  }
  *out += n;
  *out_left -= n;
  return 1;
}

// Reads the character at p, n bytes available; sets *used to its bytes, 0 for UCS_NO_CHAR.
template <bool LowFirst>
inline uint32_t decode(const unsigned char* p, uint32_t n, uint32_t* used) {
  *used = 0;
  if (n < 2) return UCS_NO_CHAR;
  const uint32_t u = unit<LowFirst>(p);
  *used = 2;
  if (u - 0xD800 >= 0x800) return u >= UCS_BAD_CHAR ? UCS_BAD_CHAR : u;
  if (u >= 0xDC00) return UCS_BAD_CHAR;  // a low surrogate first
  if (n < 4) {
    *used = 0;
    return UCS_NO_CHAR;
  }
  const uint32_t u2 = unit<LowFirst>(p + 2);
  if (u2 - 0xDC00 >= 0x400) return UCS_BAD_CHAR;  // a high surrogate alone
  *used = 4;
  return 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
}

// The slots of a scheme without state or mark, in one byte order.
template <bool LowFirst>
int encode_slot(ces_instance*, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  return encode<LowFirst>(ucs, out, out_left);
}

template <bool LowFirst>
uint32_t decode_slot(ces_instance*, const unsigned char** in, uint32_t* in_left) {
  uint32_t used;
  const uint32_t value = decode<LowFirst>(*in, *in_left, &used);
  *in += used;
  *in_left -= used;
  return value;
}

}  // namespace utf16

#endif
