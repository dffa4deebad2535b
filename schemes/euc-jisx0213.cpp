// SPDX-License-Identifier: MIT
// euc-jisx0213: EUC-JISX0213 as the system iconv has it, JIS X 0213:2004 in Japanese EUC:
// ASCII, plane 1 in two bytes 0xA1..0xFE, the half-width katakana after SS2 (0x8E) and
// plane 2 after SS3 (0x8F). The table is the system's charmap (tools/generators/
// gen_jisx0213.py); the conversion is the host's lead/trail engine with its prefixed second
// area. The 25 codes that read as a base and a combining mark are read as both, and the
// writer joins the two back into their code, holding a base until the next character or the
// end of the text decides, as the system iconv does.
#include <qeliconv/leadtrail_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {
    "euc-jisx0213" /* iconv: EUC-JISX0213 */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x80, 0x00, LEADTRAIL_BOTH},  // ASCII
};
// 0x8E is a lead whose first 63 trails are the half-width katakana (pointers 0..62).
constexpr leadtrail_bytes leads[] = {{0x8E, 0x8E}, {0xA1, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0xA1, 0xFE}};
constexpr leadtrail_bytes prefix_leads[] = {{0xA1, 0xFE}};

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
            .pairs = qel::jisx0213::euc_pairs.data(),
            .pair_count = qel::jisx0213::pair_count,
            .aliases = nullptr,
            .alias_count = 0,
            .excluded_first = 0,
            .excluded_count = 0,
            .last_pointer = nullptr,
            .last_pointer_count = 0,
        },
    .prefix_leads = prefix_leads,
    .prefix_lead_count = qel::count_of(prefix_leads),
    .fallback = nullptr,
    .fallback_count = 0,
    .prefix = 0x8F,  // SS3: plane 2
    .joins = 1,
    .reserved = {},
};

}  // namespace

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, scheme, "_index-euc-jisx0213");
