// SPDX-License-Identifier: MIT
// utf-16: Unicode scalar values as 16-bit units with surrogate pairs above U+FFFF.
//
// Written as the byte-order mark FF FE, then least significant byte first, as the system
// iconv, ICU and Python write it here. Read in the order of a mark at the very start of the
// stream, which is consumed alone (UCS_STATE_ONLY); without one, least significant byte
// first, as the system iconv, Python and the WHATWG Encoding Standard read it. A U+FEFF
// anywhere else is a character.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/forms/utf16.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

// The first byte at ces->state: 0 at the start of the stream, then the order written or
// read: 1 high byte first, 2 low byte first.
// It changes only when bytes are consumed, so a mark cut short by the end of the input
// is read again whole.
enum : uint8_t { at_start = 0, high_first = 1, low_first = 2 };

constexpr const char* const names_list[] = {"utf-16", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  uint8_t& state = *static_cast<uint8_t*>(ces->state);
  const int r = utf16::encode<true>(ucs, out, out_left, state == at_start);
  if (r == 1 && ucs != UCS_NO_CHAR) state = low_first;  // an empty text gets no mark
  return r;
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  uint8_t& state = *static_cast<uint8_t*>(ces->state);
  const unsigned char* p = *in;
  const uint32_t left = *in_left;
  uint32_t used;
  uint32_t value;
  if (state == high_first) {
    value = utf16::decode<false>(p, left, &used);
  } else if (state == low_first) {
    value = utf16::decode<true>(p, left, &used);
  } else {
    if (left < 2) return UCS_NO_CHAR;
    if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) {
      state = p[0] == 0xFF ? low_first : high_first;
      *in = p + 2;
      *in_left = left - 2;
      return UCS_STATE_ONLY;
    }
    value = utf16::decode<true>(p, left, &used);
    if (!used) return UCS_NO_CHAR;
    state = low_first;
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
