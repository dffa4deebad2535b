// SPDX-License-Identifier: MIT
// shift_jisx0213: Shift_JISX0213 as the system iconv has it, JIS X 0213:2004 in Shift_JIS's
// layout: JIS X 0201 Roman (0x5C YEN SIGN, 0x7E OVERLINE) and katakana, plane 1 on the leads
// 0x81..0x9F, 0xE0..0xEF and plane 2 on 0xF0..0xFC. The table is the system's charmap
// (tools/generators/gen_jisx0213.py); the conversion is the host's lead/trail engine. The 25
// codes that read as a base and a combining mark are read as both, and the writer joins the
// two back into their code, holding a base until the next character or the end decides.
#include <qeliconv/leadtrail_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {
    "shift_jisx0213" /* iconv: SHIFT_JISX0213, SHIFTJISX0213 */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x5C, 0x00, LEADTRAIL_BOTH},
    {0x00A5, 1, 0x5C, LEADTRAIL_BOTH},  // YEN SIGN
    {0x005D, 0x21, 0x5D, LEADTRAIL_BOTH},
    {0x203E, 1, 0x7E, LEADTRAIL_BOTH},  // OVERLINE
    {0x007F, 1, 0x7F, LEADTRAIL_BOTH},
    // The system writes the ASCII characters JIS X 0201 Roman lacks as the bytes in their
    // place; the table's full-width forms read back (0x815F, 0x81B0) are others.
    {0x005C, 1, 0x5C, LEADTRAIL_WRITE_ONLY},
    {0x007E, 1, 0x7E, LEADTRAIL_WRITE_ONLY},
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

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, scheme, "_index-shift_jisx0213");
