// SPDX-License-Identifier: MIT
// The fixed-width Unicode forms: UCS-2, UCS-4 and UTF-32 as 2- or 4-byte units in either byte
// order, with or without a byte-order mark where the text starts. Shared by their modules
// and by the converter's inline steps, which read a module's `ucs_units::form` from its
// scheme_ops `extra`.
//
// Every form refuses U+FFFE and 0xFFFF (the host's two special answers) both ways, so that
// everything written reads back; 0xFFFFFFFF, the host's state-only answer, is beyond all.
#ifndef QELICONV_SCHEMES_UCS_UNITS_HPP
#define QELICONV_SCHEMES_UCS_UNITS_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace ucs_units {

// Which values a form carries.
enum range : uint8_t {
  bmp_units,  // any 16-bit unit, surrogates too (iso-10646-ucs-2)
  bmp,        // the Basic Multilingual Plane without surrogates (ucs-2be, ucs-2le)
  any_32,     // any 32-bit value (iso-10646-ucs-4)
  ucs_31,     // 0 to 0x7FFFFFFF, as the system's UCS-4, but the surrogates (ucs-4be, ucs-4le,
              // wchar_t)
  scalar,     // Unicode scalar values (utf-32)
};

// A form: unit width, byte order (of all its text without a mark; with one, the order it
// writes and reads where the text has none), and range. Constant, in `extra`.
struct form {
  uint8_t bytes;  // 2 or 4
  uint8_t low_first;
  uint8_t range;  // a `range`
};

constexpr bool carries(uint8_t r, uint32_t u) {
  if (u == UCS_BAD_CHAR || u == UCS_NO_CHAR || u == UCS_STATE_ONLY) return false;
  switch (r) {
    case bmp_units:
      return u < 0x10000;
    case bmp:
      return u < 0x10000 && u - 0xD800 >= 0x800;
    case any_32:
      return true;
    case ucs_31:
      return u <= 0x7FFFFFFF && u - 0xD800 >= 0x800;
    default:
      return u <= 0x10FFFF && u - 0xD800 >= 0x800;
  }
}

inline uint32_t get(const unsigned char* p, unsigned bytes, bool low_first) {
  if (bytes == 2) return low_first ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  return low_first ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24
                   : uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

inline void put(unsigned char* p, uint32_t u, unsigned bytes, bool low_first) {
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned shift = 8 * (low_first ? i : bytes - 1 - i);
    p[i] = static_cast<unsigned char>(u >> shift);
  }
}

inline const form& form_of(ces_instance* ces) {
  return *static_cast<const form*>(
      static_cast<const scheme_ops*>(ces->module->record->body)->extra);
}

// The width slot: a form without mark has its unit's; the mark makes it vary.
inline int plain_width(ces_instance* ces) { return form_of(ces).bytes; }
constexpr int (*marked_width)(ces_instance*) = &qel_iconv_ces_zero;

// The slots of a form without mark, in its own byte order.
inline int encode_plain(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing is left open at the end of a text
  const form& f = form_of(ces);
  if (!carries(f.range, ucs)) return -1;
  if (*out_left < f.bytes) return 0;
  put(*out, ucs, f.bytes, f.low_first);
  *out += f.bytes;
  *out_left -= f.bytes;
  return 1;
}

inline uint32_t decode_plain(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const form& f = form_of(ces);
  if (*in_left < f.bytes) return UCS_NO_CHAR;
  const uint32_t u = get(*in, f.bytes, f.low_first);
  *in += f.bytes;
  *in_left -= f.bytes;
  return carries(f.range, u) ? u : UCS_BAD_CHAR;
}

// The slots of a form with a byte-order mark: written before the first character, then the
// units in the form's order; read in either order where the text starts (also after reset),
// consumed alone, and in the form's order without one. Anywhere else a mark's bytes are the
// character or value they read as. The instance's int32 at ces->state is 0 at the start of
// the text, then the order written or read: 1 high byte first, 2 low first.
enum : int32_t { at_start = 0, high_first = 1, low_first = 2 };

inline int encode_marked(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // an empty text gets no mark
  const form& f = form_of(ces);
  if (!carries(f.range, ucs)) return -1;
  int32_t& state = *static_cast<int32_t*>(ces->state);
  const uint32_t room = state == at_start ? 2u * f.bytes : f.bytes;
  if (*out_left < room) return 0;
  unsigned char* p = *out;
  if (state == at_start) {
    put(p, 0xFEFF, f.bytes, f.low_first);
    p += f.bytes;
    state = f.low_first ? low_first : high_first;
  }
  put(p, ucs, f.bytes, state == low_first);
  *out = p + f.bytes;
  *out_left -= room;
  return 1;
}

inline uint32_t decode_marked(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const form& f = form_of(ces);
  if (*in_left < f.bytes) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  int32_t& state = *static_cast<int32_t*>(ces->state);
  *in += f.bytes;
  *in_left -= f.bytes;
  if (state == at_start) {
    const uint32_t be = get(p, f.bytes, false);
    const uint32_t reversed = f.bytes == 2 ? 0xFFFE : 0xFFFE0000;
    const bool marked = be == 0xFEFF || be == reversed;
    state = be == reversed || (!marked && f.low_first) ? low_first : high_first;
    if (marked) return UCS_STATE_ONLY;
  }
  const uint32_t u = get(p, f.bytes, state == low_first);
  return carries(f.range, u) ? u : UCS_BAD_CHAR;
}

}  // namespace ucs_units

// The whole of a form's module: its form, its slots (MARKED: `marked` or `plain`), its names
// list (its own name first) and its one exported record. LOW_FIRST is the order of a marked
// form's output too.
#define QEL_UCS_FORM_MODULE(BYTES, LOW_FIRST, RANGE, MARKED, ...)        \
  namespace {                                                            \
  const char* const* names(ces_instance*) { return names_list; }         \
  constexpr ucs_units::form form = {BYTES, LOW_FIRST, ucs_units::RANGE}; \
  constexpr scheme_ops ops = {                                           \
      .open = &qel_iconv_ces_open_func,                                  \
      .close = &qel_iconv_ces_close_func,                                \
      .reset = &qel_iconv_ces_reset_func,                                \
      .names = &names,                                                   \
      .bits = &qel_iconv_ces_nbits8,                                     \
      .width = ucs_units::MARKED##_width,                                \
      .encode = &ucs_units::encode_##MARKED,                             \
      .decode = &ucs_units::decode_##MARKED,                             \
      .extra = &form,                                                    \
  };                                                                     \
  }                                                                      \
  QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr)

#endif
