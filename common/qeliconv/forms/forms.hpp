// SPDX-License-Identifier: MIT
// Which module is which Unicode form, by the name its record gives itself (the first of its
// names list, a constant of the record). The form modules build their records from their
// row (ucs_units.hpp's QEL_UCS_FORM_MODULE asserts it at compile time), and the converter
// takes its inline steps for a module from the same row, so the two cannot drift apart.
// Records fixed without an `extra` (iso-10646-ucs-2, iso-10646-ucs-4, utf-8, UTF-7) carry no
// form of their own: the name is what they carry.
#ifndef QELICONV_FORMS_FORMS_HPP
#define QELICONV_FORMS_FORMS_HPP

#include <cstdint>
#include <qeliconv/forms/ucs_units.hpp>
#include <string_view>

namespace unicode_forms {

enum family : uint8_t {
  utf8,       // forms/utf8.hpp
  utf16,      // forms/utf16.hpp
  ucs,        // fixed-width units, forms/ucs_units.hpp
  utf7,       // RFC 2152, forms/utf7_runs.hpp
  utf7_imap,  // RFC 3501's modified UTF-7, the same runs
};

constexpr bool marked_form = true, plain_form = false;

struct entry {
  const char* name;  // the module's own name
  family kind;
  bool marked;            // writes a byte-order mark of its own before a text's first character
  ucs_units::form units;  // the `ucs` family's form
};

constexpr uint8_t machine_low = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

using enum ucs_units::range;
constexpr entry all[] = {
    {"utf-8", utf8, false, {}},
    // The UTF-16 forms' units (a pair's halves are their modules'); the order of utf-16 is
    // the one it writes.
    {"utf-16", utf16, true, {2, 1, bmp}},
    {"utf-16be", utf16, false, {2, 0, bmp}},
    {"utf-16le", utf16, false, {2, 1, bmp}},
    {"iso-10646-ucs-2", ucs, true, {2, 0, bmp_units}},
    {"ucs-2-marked", ucs, true, {2, machine_low, bmp}},
    {"ucs-2be", ucs, false, {2, 0, bmp}},
    {"ucs-2le", ucs, false, {2, 1, bmp}},
    {"iso-10646-ucs-4", ucs, true, {4, 0, any_32}},
    {"ucs-4be", ucs, false, {4, 0, ucs_31}},
    {"ucs-4le", ucs, false, {4, 1, ucs_31}},
    {"wchar_t", ucs, false, {4, machine_low, ucs_31}},
    {"utf-32", ucs, true, {4, 1, scalar}},
    {"utf-32be", ucs, false, {4, 0, scalar}},
    {"utf-32le", ucs, false, {4, 1, scalar}},
    {"unicode-1-1-utf-7", utf7, false, {}},
    {"utf-7-imap", utf7_imap, false, {}},
};

// The row of the form whose own name is `name`, or null.
constexpr const entry* find(std::string_view name) {
  for (const entry& e : all)
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace unicode_forms

#endif
