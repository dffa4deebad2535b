// iso-10646-ucs-4: any 32-bit value as a four-byte unit.
//
// Written most significant byte first after a leading byte-order mark 0000FEFF. Read in
// either order: a mark, wherever it stands, sets the order from there on and is consumed
// with the character after it. No range check in either direction: values beyond the UCS
// code space pass through and are the target's to refuse.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace {

// The instance's int32 at ces->state. Encoder: 0 before the mark is written, 1 after.
// Decoder: 0 no mark seen (high byte first), 1 mark 00 00 FE FF seen, 2 mark FF FE 00 00.
enum : int32_t { no_mark = 0, high_first = 1, low_first = 2 };

constexpr const char* const names_list[] = {"iso-10646-ucs-4", "ucs-4", "ucs4", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing is left open at the end of a text
  int32_t& state = *static_cast<int32_t*>(ces->state);
  const uint32_t room = state == no_mark ? 8 : 4;
  if (*out_left < room) return 0;
  unsigned char* p = *out;
  if (state == no_mark) {
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0xFE;
    p[3] = 0xFF;
    p += 4;
    state = high_first;
  }
  p[0] = static_cast<unsigned char>(ucs >> 24);
  p[1] = static_cast<unsigned char>(ucs >> 16);
  p[2] = static_cast<unsigned char>(ucs >> 8);
  p[3] = static_cast<unsigned char>(ucs);
  *out = p + 4;
  *out_left -= room;
  return 1;
}

// A unit of value 0xFFFF would collide with UCS_NO_CHAR, whose answer promises that
// nothing was consumed; it is no character, so it is reported as one.
uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left < 4) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  int32_t& state = *static_cast<int32_t*>(ces->state);
  const uint32_t unit = uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
  uint32_t used = 4;
  if (unit == 0x0000FEFF || unit == 0xFFFE0000) {
    state = unit == 0x0000FEFF ? high_first : low_first;
    if (left < 8) return UCS_NO_CHAR;
    p += 4;
    used = 8;
  }
  uint32_t value = state == low_first ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24
                                      : uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
  if (value == UCS_NO_CHAR) value = UCS_BAD_CHAR;
  *in += used;
  *in_left = left - used;
  return value;
}

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // the mark makes it vary
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
