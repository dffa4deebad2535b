// SPDX-License-Identifier: MIT
// iso-2022-cn-ext: the 7-bit Chinese encoding of RFC 1922 with its extensions: ISO-IR-165
// shifted out beside GB 2312 and CNS 11643 plane 1, plane 2 behind SS2, planes 3 to 7 behind
// SS3. The conversion is the host's ISO 2022 engine; this module gives the sets, their
// designations and the initial state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"iso-2022-cn-ext", nullptr};

const char* const* names(ces_instance*) { return names_list; }

// The intermediate byte agrees with the shift: ')' designates to G1, '*' to G2, '+' to G3.
constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "", 0};
constexpr iso2022_designation gb_set = {ISO2022_SHIFT_SO, "\x1B$)A", 4};
constexpr iso2022_designation ir165_set = {ISO2022_SHIFT_SO, "\x1B$)E", 4};
constexpr iso2022_designation cns1_set = {ISO2022_SHIFT_SO, "\x1B$)G", 4};
constexpr iso2022_designation cns2_set = {ISO2022_SHIFT_SS2, "\x1B$*H", 4};
constexpr iso2022_designation cns3_set = {ISO2022_SHIFT_SS3, "\x1B$+I", 4};
constexpr iso2022_designation cns4_set = {ISO2022_SHIFT_SS3, "\x1B$+J", 4};
constexpr iso2022_designation cns5_set = {ISO2022_SHIFT_SS3, "\x1B$+K", 4};
constexpr iso2022_designation cns6_set = {ISO2022_SHIFT_SS3, "\x1B$+L", 4};
constexpr iso2022_designation cns7_set = {ISO2022_SHIFT_SS3, "\x1B$+M", 4};

// The position of an entry is the set's index. A character of several sets is written from
// the first in this order (after the set in G1, if that has it), the system iconv's: plane 2
// before ISO-IR-165, ISO-IR-165 before plane 1.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "gb_2312-80", &gb_set},
    {MODULE_KIND_CCS, "cns11643-plane2", &cns2_set},
    {MODULE_KIND_CCS, "iso-ir-165", &ir165_set},
    {MODULE_KIND_CCS, "cns11643-plane1", &cns1_set},
    {MODULE_KIND_CCS, "_cns11643-plane3", &cns3_set},
    {MODULE_KIND_CCS, "_cns11643-plane4", &cns4_set},
    {MODULE_KIND_CCS, "_cns11643-plane5", &cns5_set},
    {MODULE_KIND_CCS, "_cns11643-plane6", &cns6_set},
    {MODULE_KIND_CCS, "_cns11643-plane7", &cns7_set},
    {0, nullptr, nullptr},
};

// G0 holds us-ascii; G1, G2 and G3 hold nothing until designated.
constexpr iso2022_initial initial = {{0, -1, -1, -1}};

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
