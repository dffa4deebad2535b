// SPDX-License-Identifier: MIT
// utf-8: every Unicode scalar value in one to four bytes.
//
// Strict both ways. encode refuses surrogates, values above U+10FFFF and U+FFFE (which
// decode would refuse). decode answers UCS_BAD_CHAR for anything but the shortest form of
// a scalar value, consuming the maximal ill-formed subpart (the bytes that still begin
// some well-formed sequence, or else the one offending byte), as Unicode recommends; and
// for U+FFFE and U+FFFF, whose values are the host's two special answers, consuming their
// three bytes. Input that ends inside a well-formed prefix answers UCS_NO_CHAR. The regular
// characters are read and all are written by the steps the converter inlines (forms/utf8.hpp).
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/forms/utf8.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"utf-8", "utf8", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance*, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // the flush: nothing open
  return utf8::write(ucs, *out, *out_left);
}

uint32_t decode(ces_instance*, const unsigned char** in, uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  uint32_t regular;
  if (utf8::read_regular(*in, *in_left, regular)) return regular;
  const unsigned char* p = *in;
  const uint32_t b0 = p[0];
  uint32_t used = 1;
  uint32_t value = UCS_BAD_CHAR;
  // The second byte's range excludes overlong forms (after E0, F0), surrogates (after ED)
  // and values above U+10FFFF (after F4); later bytes are any continuation byte.
  if (b0 < 0x80) {
    value = b0;
  } else if (b0 - 0xC2 < 0x1E) {  // C2..DF
    if (left < 2) return UCS_NO_CHAR;
    const uint32_t b1 = p[1];
    if ((b1 & 0xC0) == 0x80) {
      used = 2;
      value = (b0 & 0x1F) << 6 | (b1 & 0x3F);
    }
  } else if (b0 - 0xE0 < 0x10) {  // E0..EF
    if (left < 2) return UCS_NO_CHAR;
    const uint32_t b1 = p[1];
    const uint32_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 >= lo && b1 <= hi) {
      if (left < 3) return UCS_NO_CHAR;
      const uint32_t b2 = p[2];
      used = 2;
      if ((b2 & 0xC0) == 0x80) {
        used = 3;
        value = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (value >= UCS_BAD_CHAR) value = UCS_BAD_CHAR;  // U+FFFE, U+FFFF: no character
      }
    }
  } else if (b0 - 0xF0 < 0x05) {  // F0..F4
    if (left < 2) return UCS_NO_CHAR;
    const uint32_t b1 = p[1];
    const uint32_t lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 >= lo && b1 <= hi) {
      if (left < 3) return UCS_NO_CHAR;
      const uint32_t b2 = p[2];
      used = 2;
      if ((b2 & 0xC0) == 0x80) {
        if (left < 4) return UCS_NO_CHAR;
        const uint32_t b3 = p[3];
        used = 3;
        if ((b3 & 0xC0) == 0x80) {
          used = 4;
          value = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
        }
      }
    }
  }
  *in = p + used;
  *in_left = left - used;
  return value;
}

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
