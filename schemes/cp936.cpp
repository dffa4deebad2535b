// SPDX-License-Identifier: MIT
// cp936: Microsoft's code page 936 (GBK) as the system iconv has it under CP936, GBK and its
// other names: ASCII, the euro sign at 0x80, and GBK's pairs, without the four-byte codes of
// GB 18030 and without the user-defined areas. The table is the system's charmap GBK
// (tools/generators/gen_dbcs.py); the conversion is the host's lead/trail engine. gbk, the
// WHATWG Encoding Standard's, differs: it reads the four-byte codes and GB 18030's additions.
#include <qeliconv/leadtrail_module.hpp>

namespace {

// The system iconv's names for this table (GBK is gbk's own name here).
constexpr const char* const names_list[] = {
    "cp936",
    "MS936" /* iconv, Python, ICU */,
    "WINDOWS-936" /* iconv, ICU */,
    "GB13000" /* iconv */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x80, 0x00, LEADTRAIL_BOTH},
    {0x20AC, 1, 0x80, LEADTRAIL_BOTH},  // EURO SIGN, Microsoft's addition
};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0x80, 0xFE}};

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

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-cp936");
