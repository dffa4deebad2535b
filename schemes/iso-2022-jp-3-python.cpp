// SPDX-License-Identifier: MIT
// iso-2022-jp-3-python: the 7-bit Japanese encoding of JIS X 0213:2000 as Python's
// iso2022_jp_3 codec reads and writes it: ASCII, JIS X 0208, and JIS X 0213:2000 plane 1
// (ESC $ ( O) and plane 2 (ESC $ ( P) designated to G0, each character written from the first
// of these that has it. It differs from the system's ISO-2022-JP-3 (iso-2022-jp-3, which
// Python's spellings of the name open): no JIS X 0201 and no ESC $ @, neither the ten
// characters JIS X 0213:2004 added nor ESC $ ( Q, plane 1 as Python reads it (four codes
// otherwise, charsets/_jis-2000-plane1.cpp says which), 2-93-27 read as U+9B1C and written
// for U+9B1D too, and each character from the first set of the order rather than the set in G0. The
// 25 codes that read as a base and a combining mark are read as both and joined back, holding
// a base until the next character or the end of the text decides. The conversion is the
// host's ISO 2022 engine; this module gives the sets, their designations and the initial
// state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {"iso-2022-jp-3-python", nullptr};

const char* const* names(ces_instance*) { return names_list; }

// Python reads 2-93-27 as U+9B1C, the 2004 edition's value, and writes the 2000 edition's
// U+9B1D by it too. It refuses to write U+9B1C, which this module writes by the same code, so
// that what it reads it writes back.
constexpr iso2022_one_way one_way_plane2[] = {{0x9B1D, 0x7D3B, 0}};

// Python chooses by this order alone, also while another set is in G0.
constexpr int32_t in_order = ISO2022_SHIFT_G0 | ISO2022_IN_ORDER;
constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "\x1B(B", 3};
constexpr iso2022_designation jis0208_set = {in_order, "\x1B$B", 3};
constexpr iso2022_designation jis0208_long = {in_order, "\x1B$(B", 4};  // read only
constexpr iso2022_set_rules plane1_set = {
    {in_order | ISO2022_RULES, "\x1B$(O", 4},
    qel::jisx0213::iso_pairs.data(),
    qel::jisx0213::pair_count,
    nullptr,
    0,
    nullptr,
    0,
};
constexpr iso2022_set_rules plane2_set = {
    {in_order | ISO2022_RULES, "\x1B$(P", 4}, nullptr, 0, nullptr, 0, one_way_plane2, 1,
};

// The position of an entry is the set's index, and the writer's order, Python's.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_long},
    {MODULE_KIND_CCS, "_jis-2000-plane1", &plane1_set},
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
