// SPDX-License-Identifier: MIT
// euc-jis-2004: JIS X 0213:2004 in Japanese EUC as Python's euc_jis_2004 codec has it. It
// differs from the system's EUC-JISX0213 (euc-jisx0213) in three codes of plane 1 (1-1-29
// as U+2015, 1-2-54/55 as U+2985/U+2986), and reads and writes JIS X 0212 after SS3 in the
// rows of plane 2 that JIS X 0213 leaves empty, writing a value both sets have by its JIS X
// 0213 code. The table is read from Python's codec (tools/generators/gen_jisx0213.py); the
// conversion is the host's lead/trail engine with its prefixed second area, and the 25
// base-and-mark codes are read as both and joined back, as Python does.
#include <qeliconv/leadtrail_module.hpp>

#include "jisx0213_pairs.hpp"

namespace {

constexpr const char* const names_list[] = {
    "euc-jis-2004" /* Python: euc_jis_2004, eucjis2004, euc_jis2004 */,
    "jisx0213" /* Python */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x80, 0x00, LEADTRAIL_BOTH},  // ASCII
};
constexpr leadtrail_bytes leads[] = {{0x8E, 0x8E}, {0xA1, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0xA1, 0xFE}};
constexpr leadtrail_bytes prefix_leads[] = {{0xA1, 0xFE}};

// Rows first..last after SS3, as pointers: the second area begins after the 95 leads of 94.
constexpr leadtrail_span plane2_rows(uint32_t first, uint32_t last) {
  return {95 * 94 + (first - 1) * 94, (last - first + 1) * 94};
}
// JIS X 0212's rows where plane 2 has none of its own.
constexpr leadtrail_span fallback[] = {plane2_rows(2, 2), plane2_rows(6, 7), plane2_rows(9, 11),
                                       plane2_rows(16, 77)};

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
    .fallback = fallback,
    .fallback_count = qel::count_of(fallback),
    .prefix = 0x8F,  // SS3: plane 2, and JIS X 0212 in its empty rows
    .joins = 1,
    .reserved = {},
};

}  // namespace

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, scheme, "_index-euc-jis-2004");
