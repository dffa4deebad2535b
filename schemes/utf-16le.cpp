// SPDX-License-Identifier: MIT
// utf-16le: Unicode scalar values as 16-bit units, least significant byte first, with surrogate
// pairs above U+FFFF and no byte-order mark (a U+FEFF anywhere is a character).
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/forms/utf16.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"utf-16le", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // 2 or 4 bytes
    .encode = &utf16::encode_slot<true>,
    .decode = &utf16::decode_slot<true>,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
