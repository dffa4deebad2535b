// SPDX-License-Identifier: MIT
// iso-2022-jp-2004: the 7-bit Japanese encoding of JIS X 0213:2004 as Python's
// iso2022_jp_2004 codec reads and writes it: ASCII, JIS X 0208, and JIS X 0213:2004 plane 1
// (ESC $ ( Q) and plane 2 (ESC $ ( P) designated to G0, each character written from the first
// of these that has it. Its plane 1 differs from the system's ISO-2022-JP-3 in four codes
// (charsets/_jis-2004-plane1.cpp says which). The 25 codes that read as a base and a combining
// mark are read as both and joined back, holding a base until the next character or the end
// of the text decides. The conversion is the host's ISO 2022 engine; this module gives the
// sets, their designations and the initial state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {
    "iso-2022-jp-2004" /* Python: iso2022_jp_2004, iso2022jp_2004, iso_2022_jp_2004 */, nullptr};

const char* const* names(ces_instance*) { return names_list; }

// Python chooses by this order alone, also while another set is in G0.
constexpr int32_t in_order = ISO2022_SHIFT_G0 | ISO2022_IN_ORDER;
constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "\x1B(B", 3};
constexpr iso2022_designation jis0208_set = {in_order, "\x1B$B", 3};
constexpr iso2022_designation jis0208_long = {in_order, "\x1B$(B", 4};  // read only
constexpr iso2022_set_rules plane1_set = {
    {in_order | ISO2022_RULES, "\x1B$(Q", 4},
    qel::jisx0213::iso_pairs.data(),
    qel::jisx0213::pair_count,
    nullptr,
    0,
    nullptr,
    0,
};
constexpr iso2022_designation plane2_set = {in_order, "\x1B$(P", 4};

// The position of an entry is the set's index, and the writer's order, Python's.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_long},
    {MODULE_KIND_CCS, "_jis-2004-plane1", &plane1_set},
    {MODULE_KIND_CCS, "_jisx0213-plane2", &plane2_set},
    {0, nullptr, nullptr},
};

// G0 holds ASCII.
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
