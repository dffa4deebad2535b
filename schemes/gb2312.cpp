// SPDX-License-Identifier: MIT
// gb2312: EUC-CN, simplified Chinese. The conversion is the host's EUC engine; this module
// gives the code sets.
#include <qeliconv/euc.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "gb2312",
    "euc-cn",
    "csGB2312" /* IANA */,
    nullptr,
};

const char* const* names(ces_instance*) { return names_list; }

// Plain variables like the exported record; nothing writes them.
constinit euc_codeset ascii_set = {"", 0};
constinit euc_codeset gb_set = {"", 0};

// The position of an entry is its code set number.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "gb_2312-80", &gb_set},
    {0, nullptr, nullptr},
};

constexpr scheme_ops ops = {
    .open = &qel_iconv_euc_open,
    .close = &qel_iconv_euc_close,
    .reset = &qel_iconv_ces_no_func,  // no state between characters
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // one or two bytes a character
    .encode = &qel_iconv_euc_convert_from_ucs,
    .decode = &qel_iconv_euc_convert_to_ucs,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
