// iso-10646-ucs-2: Basic Multilingual Plane characters as two-byte units.
//
// Written most significant byte first after a leading byte-order mark U+FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. FE FF
// anywhere else is U+FEFF, and U+FFFE is no character in either direction.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace {

// The instance's int32 at ces->state. Encoder: 0 before the mark is written, 1 after.
// Decoder: 0 at the start of the text, then the order read: 1 high byte first, 2 low first.
enum : int32_t { no_mark = 0, high_first = 1, low_first = 2 };

constexpr const char* const names_list[] = {"iso-10646-ucs-2", "csUnicode", "ucs-2", nullptr};

const char* const* names(ces_instance*) { return names_list; }

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing is left open at the end of a text
  if (ucs >= UCS_BAD_CHAR) return -1;  // U+FFFE would read back as invalid
  int32_t& state = *static_cast<int32_t*>(ces->state);
  const uint32_t room = state == no_mark ? 4 : 2;
  if (*out_left < room) return 0;
  unsigned char* p = *out;
  if (state == no_mark) {
    *p++ = 0xFE;
    *p++ = 0xFF;
    state = high_first;
  }
  *p++ = static_cast<unsigned char>(ucs >> 8);
  *p++ = static_cast<unsigned char>(ucs);
  *out = p;
  *out_left -= room;
  return 1;
}

// Units 0xFFFE and 0xFFFF are the host's two special answers and no characters: invalid.
uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  if (*in_left < 2) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  int32_t& state = *static_cast<int32_t*>(ces->state);
  *in += 2;
  *in_left -= 2;
  if (state == no_mark) {
    const bool mark = (p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE);
    state = mark && p[0] == 0xFF ? low_first : high_first;
    if (mark) return UCS_STATE_ONLY;
  }
  const uint32_t value = state == low_first ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  return value >= UCS_BAD_CHAR ? UCS_BAD_CHAR : value;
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
