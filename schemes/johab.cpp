// SPDX-License-Identifier: MIT
// johab: Johab (KS C 5601-1992 annex 3, Microsoft's code page 1361) as the system iconv has
// it: ASCII but 0x5C, the won sign; the 11172 modern hangul syllables and the jamo by their
// letters' bits (leads 0x84..0xD3), and KS C 5601's symbols and hanja rearranged (leads
// 0xD9..0xDE, 0xE0..0xF9). The table is the system's charmap JOHAB
// (tools/generators/gen_dbcs.py); the conversion is the host's lead/trail engine, over the
// union of the two halves' trail bytes (0x31..0x7E, 0x81..0xFE): the pairs either half lacks
// have no value and read as invalid.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "johab",
    "MSCP1361" /* iconv */,
    "CP1361" /* iconv, Python */,
    nullptr,
};

// The system reads 0x5C as the won sign and writes no REVERSE SOLIDUS.
constexpr leadtrail_single singles[] = {
    {0x0000, 0x5C, 0x00, LEADTRAIL_BOTH},
    {0x20A9, 1, 0x5C, LEADTRAIL_BOTH},  // WON SIGN
    {0x005D, 0x23, 0x5D, LEADTRAIL_BOTH},
};
constexpr leadtrail_bytes leads[] = {{0x84, 0xD3}, {0xD9, 0xDE}, {0xE0, 0xF9}};
constexpr leadtrail_bytes trails[] = {{0x31, 0x7E}, {0x81, 0xFE}};

constexpr leadtrail_scheme scheme = {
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
    .aliases = nullptr,
    .alias_count = 0,
    .excluded_first = 0,
    .excluded_count = 0,
    .last_pointer = nullptr,
    .last_pointer_count = 0,
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-johab");
