// SPDX-License-Identifier: MIT
// euc-jp: Japanese EUC. The conversion is the host's EUC engine; this module gives the
// code sets and their single-shift prefixes.
#include <qeliconv/euc.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "euc-jp",
    "Extended_UNIX_Code_Packed_Format_for_Japanese" /* IANA */,
    "csEUCPkdFmtJapanese" /* IANA */,
    nullptr,
};

const char* const* names(ces_instance*) { return names_list; }

// Plain variables like the exported record; nothing writes them.
constinit euc_codeset plain = {"", 0};
constinit euc_codeset ss2 = {"\x8E", 1};  // JIS X 0201 katakana, 0xA1..0xDF
constinit euc_codeset ss3 = {"\x8F", 1};

// The position of an entry is its code set number.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &plain},
    {MODULE_KIND_CCS, "jis_x0208-1983", &plain},
    {MODULE_KIND_CCS, "jis_x0201", &ss2},
    {MODULE_KIND_CCS, "jis_x0212-1990", &ss3},
    {0, nullptr, nullptr},
};

constexpr scheme_ops ops = {
    .open = &qel_iconv_euc_open,
    .close = &qel_iconv_euc_close,
    .reset = &qel_iconv_ces_no_func,  // no state between characters
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // one to three bytes a character
    .encode = &qel_iconv_euc_convert_from_ucs,
    .decode = &qel_iconv_euc_convert_to_ucs,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
