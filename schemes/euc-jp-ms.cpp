// SPDX-License-Identifier: MIT
// euc-jp-ms: EUC-JP-MS as the system iconv has it, Japanese EUC with Microsoft's mappings:
// JIS X 0208 with NEC's and IBM's extensions, the half-width katakana after SS2, JIS X 0212
// and IBM's extensions after SS3, the user-defined areas as U+E000..U+E757 (0xF5A1..0xFEFE,
// then 0x8FF5A1..0x8FFEFE), and the C1 bytes as themselves. The table is the system's
// charmap (tools/generators/gen_jisx0213.py); the conversion is the host's lead/trail engine
// with its prefixed second area.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "euc-jp-ms" /* iconv: EUC-JP-MS, EUCJP-MS */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x8E, 0x00, LEADTRAIL_BOTH},  // ASCII and C1 but the two single shifts
    {0x0090, 0x10, 0x90, LEADTRAIL_BOTH},
    {0x00A5, 1, 0x5C, LEADTRAIL_WRITE_ONLY},  // YEN SIGN, as the system writes it
    {0x203E, 1, 0x7E, LEADTRAIL_WRITE_ONLY},  // OVERLINE, likewise
};
// The system waits for a trail after 0xA0, and after SS3 0xFF, and reads the pair as
// invalid: leads of empty rows here.
constexpr leadtrail_bytes leads[] = {{0x8E, 0x8E}, {0xA0, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0xA1, 0xFE}};
constexpr leadtrail_bytes prefix_leads[] = {{0xA1, 0xFF}};
// Values the table lacks that the system writes by a near form's code, as Windows does.
constexpr leadtrail_alias aliases[] = {
    {0x00A2, 0xFFE0},  // CENT SIGN: 0xA1F1
    {0x00A3, 0xFFE1},  // POUND SIGN: 0xA1F2
    {0x00A6, 0xFFE4},  // BROKEN BAR: 0x8FA2C3
    {0x00AC, 0xFFE2},  // NOT SIGN: 0xA2CC
    {0x2014, 0x2015},  // EM DASH: 0xA1BD
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE: 0xA1C2
    {0x2212, 0xFF0D},  // MINUS SIGN: 0xA1DD
    {0x301C, 0xFF5E},  // WAVE DASH: 0xA1C1
};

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
            .pairs = nullptr,
            .pair_count = 0,
            .aliases = aliases,
            .alias_count = qel::count_of(aliases),
            .excluded_first = 0,
            .excluded_count = 0,
            .last_pointer = nullptr,
            .last_pointer_count = 0,
        },
    .prefix_leads = prefix_leads,
    .prefix_lead_count = qel::count_of(prefix_leads),
    .fallback = nullptr,
    .fallback_count = 0,
    .prefix = 0x8F,  // SS3: JIS X 0212 and IBM's extensions
    .joins = 0,
    .reserved = {},
};

}  // namespace

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, scheme, "_index-euc-jp-ms");
