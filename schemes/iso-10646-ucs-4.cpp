// iso-10646-ucs-4: any 32-bit value as a four-byte unit.
//
// Written most significant byte first after a leading byte-order mark 0000FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. A 0000FEFF
// anywhere else is U+FEFF; U+FFFE is no character in either direction. No range check in either direction: values beyond the UCS
// code space pass through and are the target's to refuse.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace {

// The instance's int32 at ces->state. Encoder: 0 before the mark is written, 1 after.
// Decoder: 0 at the start of the text, then the order read: 1 high byte first, 2 low first.
enum : int32_t { no_mark = 0, high_first = 1, low_first = 2 };

constexpr const char* const names_list[] = {"iso-10646-ucs-4", "ucs-4", "ucs4", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing is left open at the end of a text
  if (ucs == UCS_BAD_CHAR || ucs == UCS_STATE_ONLY) return -1;  // would read back as invalid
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

// Values 0xFFFE, 0xFFFF and 0xFFFFFFFF are the host's special answers and no characters:
// invalid.
uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  if (*in_left < 4) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  int32_t& state = *static_cast<int32_t*>(ces->state);
  const uint32_t unit = uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
  *in += 4;
  *in_left -= 4;
  if (state == no_mark) {
    state = unit == 0xFFFE0000 ? low_first : high_first;
    if (unit == 0x0000FEFF || unit == 0xFFFE0000) return UCS_STATE_ONLY;
  }
  const uint32_t value = state == low_first ? __builtin_bswap32(unit) : unit;
  return value == UCS_BAD_CHAR || value == UCS_NO_CHAR || value == UCS_STATE_ONLY ? UCS_BAD_CHAR
                                                                                  : value;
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
