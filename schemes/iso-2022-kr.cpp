// SPDX-License-Identifier: MIT
// iso-2022-kr: the 7-bit Korean mail encoding of RFC 1557, KS X 1001 shifted out and in
// under one designation at the head of the text. The conversion is the host's ISO 2022
// engine; this module gives the sets, the designation and the initial state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"iso-2022-kr", "csISO2022KR" /* IANA, iconv */,
                                            nullptr};

const char* const* names(ces_instance*) { return names_list; }

// ESC $ ) C once before the text, as the system iconv and ICU write it (Python's codec writes
// it before the first shift-out instead, so not at all for a text of ASCII alone).
constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "", 0};
constexpr iso2022_designation ksc_set = {ISO2022_SHIFT_SO_HEAD, "\x1B$)C", 4};

constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "ks_x1001-2002", &ksc_set},
    {0, nullptr, nullptr},
};

// KS X 1001 is in G1 from the start: a text whose head designation was cut off still reads,
// as it does with the system iconv and ICU.
constexpr iso2022_initial initial = {{0, 1, -1, -1}};

constexpr scheme_ops ops = {
    .open = &qel_iconv_iso2022_open,
    .close = &qel_iconv_iso2022_close,
    .reset = &qel_iconv_iso2022_reset,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,  // escapes and shifts make it vary
    .encode = &qel_iconv_iso2022_convert_from_ucs,
    .decode = &qel_iconv_iso2022_convert_to_ucs,
    .extra = &initial,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
