// utf-32: Unicode scalar values as 32-bit units. Written as the byte-order mark
// 00 00 FE FF, then most significant byte first; read in the order of a mark where the text
// starts (consumed alone), most significant byte first without one. Surrogates and values
// above U+10FFFF are invalid both ways.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "ucs_units.hpp"

namespace {

constexpr const char* const names_list[] = {"utf-32", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr ucs_units::form form = {4, 0, ucs_units::scalar};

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
