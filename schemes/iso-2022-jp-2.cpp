// SPDX-License-Identifier: MIT
// iso-2022-jp-2: the multilingual 7-bit mail encoding of RFC 1554 as the system iconv reads
// and writes it: ASCII, JIS X 0201 Roman, JIS X 0208, JIS X 0212, GB 2312 and KS C 5601 (KS X
// 1001) designated to G0, the upper halves of ISO 8859-1 and ISO 8859-7 to G2 behind single
// shift 2 (ESC N), and, as the system has it, JIS X 0201 katakana. The conversion is the
// host's ISO 2022 engine; this module gives the sets, their designations and the initial
// state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"iso-2022-jp-2", "csISO2022JP2" /* IANA, iconv */,
                                            nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr int32_t g2_upper = ISO2022_SHIFT_SS2 | ISO2022_UPPER_HALF;
constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "\x1B(B", 3};
constexpr iso2022_designation roman_set = {ISO2022_SHIFT_G0, "\x1B(J", 3};
constexpr iso2022_designation jis0208_set = {ISO2022_SHIFT_G0, "\x1B$B", 3};
constexpr iso2022_designation jis0208_1978 = {ISO2022_SHIFT_G0, "\x1B$@", 3};  // read only
constexpr iso2022_designation jis0212_set = {ISO2022_SHIFT_G0, "\x1B$(D", 4};
constexpr iso2022_designation latin1_set = {g2_upper, "\x1B.A", 3};
constexpr iso2022_designation greek_set = {g2_upper, "\x1B.F", 3};
constexpr iso2022_designation gb_set = {ISO2022_SHIFT_G0, "\x1B$A", 3};
constexpr iso2022_designation gb_long = {ISO2022_SHIFT_G0, "\x1B$(A", 4};  // read (Python's)
constexpr iso2022_designation ksc_set = {ISO2022_SHIFT_G0, "\x1B$(C", 4};
constexpr iso2022_designation katakana_set = {ISO2022_SHIFT_G0 | ISO2022_UPPER_HALF, "\x1B(I", 3};

// The position of an entry is the set's index. A character the set in G0 lacks is written
// from the first set in this order that has it, the system iconv's; a set listed twice is
// written by its first escape and read by both.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "jis_x0201", &roman_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_1978},
    {MODULE_KIND_CCS, "jis_x0212-1990", &jis0212_set},
    {MODULE_KIND_CCS, "iso-8859-1", &latin1_set},
    {MODULE_KIND_CCS, "iso-8859-7-iconv", &greek_set},
    {MODULE_KIND_CCS, "gb_2312-80", &gb_set},
    {MODULE_KIND_CCS, "gb_2312-80", &gb_long},
    {MODULE_KIND_CCS, "ks_x1001-2002", &ksc_set},
    {MODULE_KIND_CCS, "jis_x0201", &katakana_set},
    {0, nullptr, nullptr},
};

// G0 holds ASCII; G2 nothing until designated.
constexpr iso2022_initial initial = {{0, -1, -1, -1}};

constexpr scheme_ops ops = {
    .open = &qel_iconv_iso2022_open,
    .close = &qel_iconv_iso2022_close,
    .reset = &qel_iconv_iso2022_reset,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,  // escapes make it vary
    .encode = &qel_iconv_iso2022_convert_from_ucs,
    .decode = &qel_iconv_iso2022_convert_to_ucs,
    .extra = &initial,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
