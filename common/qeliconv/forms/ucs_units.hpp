// SPDX-License-Identifier: MIT
// The fixed-width Unicode forms: UCS-2, UCS-4 and UTF-32 as 2- or 4-byte units in either byte
// order, with or without a byte-order mark where the text starts. Shared by their modules'
// slots and by the converter's inline steps, which find a module's form in forms.hpp.
//
// Every form refuses U+FFFE and 0xFFFF (the host's two special answers) both ways, so that
// everything written reads back; 0xFFFFFFFF, the host's state-only answer, is beyond all.
#ifndef QELICONV_FORMS_UCS_UNITS_HPP
#define QELICONV_FORMS_UCS_UNITS_HPP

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
// writes and reads where the text has none), and range. Constant; in `extra` of the modules
// whose record is not fixed without one.
struct form {
  uint8_t bytes;  // 2 or 4
  uint8_t low_first;
  uint8_t range;  // a `range`
};

constexpr bool carries(uint8_t r, uint32_t u) {
  // The special values are U+FFFE, 0xFFFF and 0xFFFFFFFF; within the BMP one test takes both.
  const bool special = u - UCS_BAD_CHAR < 2 || u == UCS_STATE_ONLY;
  switch (r) {
    case bmp_units:
      return u < UCS_BAD_CHAR;
    case bmp:
      return u < UCS_BAD_CHAR && u - 0xD800 >= 0x800;
    case any_32:
      return !special;
    case ucs_31:
      return u <= 0x7FFFFFFF && u - 0xD800 >= 0x800 && !special;
    default:
      return u <= 0x10FFFF && u - 0xD800 >= 0x800 && !special;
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

// One unit in the order `low`, when the form carries its value: true with it in u and p and
// left moved on, else false with nothing changed. The slots' read and the converter's step.
template <unsigned Bytes, class Size>
[[gnu::always_inline]] inline bool read(const unsigned char*& p, Size& left, bool low, uint8_t r,
                                        uint32_t& u) {
  if (left < Bytes) return false;
  const uint32_t v = get(p, Bytes, low);
  if (!carries(r, v)) return false;
  u = v;
  p += Bytes;
  left -= Bytes;
  return true;
}

// Writes u as one unit in the order `low`: 1 written, 0 no room, `Refused` (the slots' -1,
// the converter's "slow") a value the form lacks.
template <unsigned Bytes, int Refused = -1, class Size>
[[gnu::always_inline]] inline int write(uint32_t u, unsigned char*& o, Size& room, bool low,
                                        uint8_t r) {
  if (!carries(r, u)) return Refused;
  if (room < Bytes) return 0;
  put(o, u, Bytes, low);
  o += Bytes;
  room -= Bytes;
  return 1;
}

// The width slot: a form without mark has its unit's; the mark makes it vary.
template <form F>
int plain_width(ces_instance*) {
  return F.bytes;
}
template <form>
constexpr int (*marked_width)(ces_instance*) = &qel_iconv_ces_zero;

// The slots of a form without mark, in its own byte order.
template <form F>
int encode_plain(ces_instance*, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing is left open at the end of a text
  return write<F.bytes>(ucs, *out, *out_left, F.low_first, F.range);
}

template <form F>
uint32_t decode_plain(ces_instance*, const unsigned char** in, uint32_t* in_left) {
  uint32_t u;
  if (read<F.bytes>(*in, *in_left, F.low_first, F.range, u)) return u;
  if (*in_left < F.bytes) return UCS_NO_CHAR;
  *in += F.bytes;
  *in_left -= F.bytes;
  return UCS_BAD_CHAR;
}

// The slots of a form with a byte-order mark: written before the first character, then the
// units in the form's order; read in either order where the text starts (also after reset),
// consumed alone, and in the form's order without one. Anywhere else a mark's bytes are the
// character or value they read as. The instance's int32 at ces->state is 0 at the start of
// the text, then the order written or read: 1 high byte first, 2 low first.
enum : int32_t { at_start = 0, high_first = 1, low_first = 2 };

template <form F>
int encode_marked(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // an empty text gets no mark
  int32_t& state = *static_cast<int32_t*>(ces->state);
  if (state != at_start) return write<F.bytes>(ucs, *out, *out_left, state == low_first, F.range);
  if (!carries(F.range, ucs)) return -1;
  if (*out_left < 2u * F.bytes) return 0;
  put(*out, 0xFEFF, F.bytes, F.low_first);
  put(*out + F.bytes, ucs, F.bytes, F.low_first);
  state = F.low_first ? low_first : high_first;
  *out += 2 * F.bytes;
  *out_left -= 2 * F.bytes;
  return 1;
}

template <form F>
uint32_t decode_marked(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  int32_t& state = *static_cast<int32_t*>(ces->state);
  uint32_t u;
  if (state != at_start && read<F.bytes>(*in, *in_left, state == low_first, F.range, u)) return u;
  if (*in_left < F.bytes) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  *in += F.bytes;
  *in_left -= F.bytes;
  if (state == at_start) {
    const uint32_t be = get(p, F.bytes, false);
    const uint32_t reversed = F.bytes == 2 ? 0xFFFE : 0xFFFE0000;
    const bool marked = be == 0xFEFF || be == reversed;
    state = be == reversed || (!marked && F.low_first) ? low_first : high_first;
    if (marked) return UCS_STATE_ONLY;
    u = get(p, F.bytes, state == low_first);
    return carries(F.range, u) ? u : UCS_BAD_CHAR;
  }
  return UCS_BAD_CHAR;
}

}  // namespace ucs_units

// The whole of a form's module: its form (from the list of forms, by the module's own name),
// its slots (MARKED: `marked` or `plain`), its names list (its own name first), its `extra`
// (EXTRA: `&form`, or nullptr where the record is fixed without one) and its one exported
// record.
#define QEL_UCS_FORM_MODULE(MARKED, EXTRA)                                             \
  namespace {                                                                          \
  const char* const* names(ces_instance*) { return names_list; }                       \
  constexpr const unicode_forms::entry* entry = unicode_forms::find(names_list[0]);    \
  static_assert(entry && entry->kind == unicode_forms::ucs, "a form of forms.hpp");    \
  static_assert(entry->marked == unicode_forms::MARKED##_form, "as forms.hpp has it"); \
  constexpr ucs_units::form form = entry->units;                                       \
  constexpr scheme_ops ops = {                                                         \
      .open = &qel_iconv_ces_open_func,                                                \
      .close = &qel_iconv_ces_close_func,                                              \
      .reset = &qel_iconv_ces_reset_func,                                              \
      .names = &names,                                                                 \
      .bits = &qel_iconv_ces_nbits8,                                                   \
      .width = ucs_units::MARKED##_width<form>,                                        \
      .encode = &ucs_units::encode_##MARKED<form>,                                     \
      .decode = &ucs_units::decode_##MARKED<form>,                                     \
      .extra = EXTRA,                                                                  \
  };                                                                                   \
  }                                                                                    \
  QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr)

#endif
