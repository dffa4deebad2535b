// utf-32le: Unicode scalar values as 32-bit units, least significant byte first, without
// byte-order mark (U+FEFF is a character); surrogates and values above U+10FFFF are invalid
// both ways.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "ucs_units.hpp"

namespace {

constexpr const char* const names_list[] = {"utf-32le", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr ucs_units::form form = {4, 1, ucs_units::scalar};

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &ucs_units::width,
    .encode = &ucs_units::encode_plain,
    .decode = &ucs_units::decode_plain,
    .extra = &form,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
