// SPDX-License-Identifier: MIT
// shift_jis_2004: JIS X 0213:2004 in Shift_JIS's layout as Python's shift_jis_2004 codec has
// it. It differs from the system's SHIFT_JISX0213 (shift_jisx0213) in five codes: 0x815C,
// 0x81D4 and 0x81D5 as U+2015, U+2985, U+2986, and 0x815F and 0x81B0 as U+005C and U+007E,
// by which it also writes those two. The table is read from Python's codec
// (tools/generators/gen_jisx0213.py); the conversion is the host's lead/trail engine, and the
// 25 base-and-mark codes are read as both and joined back.
#include <qeliconv/leadtrail_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {
    "shift_jis_2004" /* Python: shift_jis_2004, shiftjis2004 */,
    "sjis_2004" /* Python: sjis_2004, s_jis_2004 */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x5C, 0x00, LEADTRAIL_BOTH},
    {0x00A5, 1, 0x5C, LEADTRAIL_BOTH},  // YEN SIGN
    {0x005D, 0x21, 0x5D, LEADTRAIL_BOTH},
    {0x203E, 1, 0x7E, LEADTRAIL_BOTH},  // OVERLINE
    {0x007F, 1, 0x7F, LEADTRAIL_BOTH},
    {0xFF61, 0x3F, 0xA1, LEADTRAIL_BOTH},  // half-width katakana
};
constexpr leadtrail_bytes leads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0x80, 0xFC}};

constexpr leadtrail_extended scheme = {
    .base =
        {
            .singles = singles,
            .single_count = qel::count_of(singles),
            .leads = leads,
            .lead_count = qel::count_of(leads),
            .trails = trails,
            .trail_count = qel::count_of(trails),
            .private_first = 0,
            .private_count = 0,
            .private_ucs = 0,
            .pairs = qel::jisx0213::sjis_pairs.data(),
            .pair_count = qel::jisx0213::pair_count,
            .aliases = nullptr,
            .alias_count = 0,
            .excluded_first = 0,
            .excluded_count = 0,
            .last_pointer = nullptr,
            .last_pointer_count = 0,
        },
    .prefix_leads = nullptr,
    .prefix_lead_count = 0,
    .fallback = nullptr,
    .fallback_count = 0,
    .prefix = 0,
    .joins = 1,
    .reserved = {},
};

}  // namespace

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, scheme, "_index-shift_jis-2004");
