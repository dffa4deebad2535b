// iso-10646-ucs-2: Basic Multilingual Plane characters as two-byte units.
//
// Written most significant byte first after a leading byte-order mark U+FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. FE FF
// anywhere else is U+FEFF; U+FFFE and 0xFFFF are no characters in either direction. Units
// are values: surrogates pass unpaired.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "ucs_units.hpp"

namespace {

constexpr const char* const names_list[] = {"iso-10646-ucs-2", "csUnicode", "ucs-2", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr ucs_units::form form = {2, 0, ucs_units::bmp_units};

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // the mark makes it vary
    .encode = &ucs_units::encode_marked,
    .decode = &ucs_units::decode_marked,
    .extra = &form,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
