// SPDX-License-Identifier: MIT
// euc-tw: Taiwanese EUC, CNS 11643-1992 in all the planes the system iconv has: plane 1 as
// two bytes 0xA1..0xFE, every plane behind SS2 and a byte naming it (0x8E 0xA1..0xA7 and
// 0xAF for planes 1 to 7 and 15). Plane 1 is written without the prefix and read with it
// too. The conversion is the host's EUC engine; this module gives the code sets.
#include <qeliconv/euc.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"euc-tw", nullptr};

const char* const* names(ces_instance*) { return names_list; }

// Plain variables like the exported record; nothing writes them.
constinit euc_codeset plain = {"", 0};
constinit euc_codeset plane1 = {"\x8E\xA1", 2}, plane2 = {"\x8E\xA2", 2}, plane3 = {"\x8E\xA3", 2},
                      plane4 = {"\x8E\xA4", 2}, plane5 = {"\x8E\xA5", 2}, plane6 = {"\x8E\xA6", 2},
                      plane7 = {"\x8E\xA7", 2}, plane15 = {"\x8E\xAF", 2};

// The position of an entry is its code set number; the writer takes the first that has a
// character, so plane 1's plain form comes before its prefixed one.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &plain},
    {MODULE_KIND_CCS, "cns11643-plane1", &plain},
    {MODULE_KIND_CCS, "cns11643-plane1", &plane1},
    {MODULE_KIND_CCS, "cns11643-plane2", &plane2},
    {MODULE_KIND_CCS, "_cns11643-plane3", &plane3},
    {MODULE_KIND_CCS, "_cns11643-plane4", &plane4},
    {MODULE_KIND_CCS, "_cns11643-plane5", &plane5},
    {MODULE_KIND_CCS, "_cns11643-plane6", &plane6},
    {MODULE_KIND_CCS, "_cns11643-plane7", &plane7},
    {MODULE_KIND_CCS, "_cns11643-plane15", &plane15},
    {0, nullptr, nullptr},
};

constexpr scheme_ops ops = {
    .open = &qel_iconv_euc_open,
    .close = &qel_iconv_euc_close,
    .reset = &qel_iconv_ces_no_func,  // no state between characters
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // one, two or four bytes a character
    .encode = &qel_iconv_euc_convert_from_ucs,
    .decode = &qel_iconv_euc_convert_to_ucs,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
