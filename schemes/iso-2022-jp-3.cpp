// SPDX-License-Identifier: MIT
// iso-2022-jp-3: the 7-bit Japanese encoding of JIS X 0213 as the system iconv reads and
// writes its ISO-2022-JP-3: ASCII, JIS X 0201 Roman and katakana, JIS X 0208 and JIS X 0213's
// two planes designated to G0. Plane 1 of the 2000 edition is ESC $ ( O and of the 2004
// edition ESC $ ( Q: the writer designates the older escape but for the ten characters the
// 2004 edition added, and reads all of plane 1 behind either. The 25 codes that read as a base
// and a combining mark are read as both and joined back, holding a base until the next
// character or the end of the text decides. The conversion is the host's ISO 2022 engine;
// this module gives the sets, their designations and the initial state.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {"iso-2022-jp-3" /* iconv */, nullptr};

const char* const* names(ces_instance*) { return names_list; }

// The ten characters of JIS X 0213:2004 plane 1 that the 2000 edition lacks.
constexpr uint16_t added_2004[] = {0x2E21, 0x2F7E, 0x4F54, 0x4F7E, 0x7427,
                                   0x7E7A, 0x7E7B, 0x7E7C, 0x7E7D, 0x7E7E};

constexpr iso2022_designation ascii_set = {ISO2022_SHIFT_G0, "\x1B(B", 3};
constexpr iso2022_designation roman_set = {ISO2022_SHIFT_G0, "\x1B(J", 3};
constexpr iso2022_designation jis0208_set = {ISO2022_SHIFT_G0, "\x1B$B", 3};
constexpr iso2022_designation jis0208_1978 = {ISO2022_SHIFT_G0, "\x1B$@", 3};  // read only
constexpr iso2022_set_rules plane1_2000 = {
    {ISO2022_SHIFT_G0 | ISO2022_RULES, "\x1B$(O", 4},
    qel::jisx0213::iso_pairs.data(),
    qel::jisx0213::pair_count,
    added_2004,
    sizeof added_2004 / sizeof added_2004[0],
    nullptr,
    0,
};
constexpr iso2022_set_rules plane1_2004 = {
    {ISO2022_SHIFT_G0 | ISO2022_RULES, "\x1B$(Q", 4},
    qel::jisx0213::iso_pairs.data(),
    qel::jisx0213::pair_count,
    nullptr,
    0,
    nullptr,
    0,
};
constexpr iso2022_designation plane2_set = {ISO2022_SHIFT_G0, "\x1B$(P", 4};
constexpr iso2022_designation katakana_set = {ISO2022_SHIFT_G0 | ISO2022_UPPER_HALF, "\x1B(I", 3};

// The position of an entry is the set's index. A character the set in G0 lacks is written
// from the first set in this order that has it, the system iconv's: JIS X 0208 before plane
// 1, which has all of it; plane 1's characters by the 2000 edition's escape where it has them.
constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "us-ascii", &ascii_set},
    {MODULE_KIND_CCS, "jis_x0201", &roman_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_set},
    {MODULE_KIND_CCS, "jis_x0208-1983", &jis0208_1978},
    {MODULE_KIND_CCS, "_jisx0213-plane1", &plane1_2000},
    {MODULE_KIND_CCS, "_jisx0213-plane1", &plane1_2004},
    {MODULE_KIND_CCS, "_jisx0213-plane2", &plane2_set},
    {MODULE_KIND_CCS, "jis_x0201", &katakana_set},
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
