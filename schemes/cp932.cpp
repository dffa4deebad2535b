// SPDX-License-Identifier: MIT
// cp932: Microsoft's code page 932 (Windows-31J) as the system iconv has it, Shift_JIS with
// NEC's and IBM's extensions and the user-defined area (0xF040..0xF9FC as U+E000..U+E757),
// read and written. The table is the system's charmap (tools/generators/gen_cp932.py); the
// conversion is the host's lead/trail engine. Unlike shift_jis, the Standard's, it writes the
// user-defined area, has no 0x80, and writes a few more values by their full-width or vendor forms,
// as the system's converter does.
#include <qeliconv/leadtrail_module.hpp>

namespace {

// The system iconv's names for this table (all six open one converter there).
constexpr const char* const names_list[] = {
    "cp932",
    "WINDOWS-31J" /* IANA, iconv */,
    "csWindows31J" /* IANA, iconv */,
    "MS932" /* iconv */,
    "SJIS-WIN" /* iconv */,
    "SJIS-OPEN" /* iconv */,
    nullptr,
};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x80, 0x00, LEADTRAIL_BOTH},     // ASCII, 0x5C and 0x7E too
    {0x00A5, 1, 0x5C, LEADTRAIL_WRITE_ONLY},  // YEN SIGN: the byte fonts show as one
    {0x203E, 1, 0x7E, LEADTRAIL_WRITE_ONLY},  // OVERLINE: likewise
    {0xFF61, 0x3F, 0xA1, LEADTRAIL_BOTH},     // half-width katakana
};
constexpr leadtrail_bytes leads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0x80, 0xFC}};
// Values the table lacks that the system writes by a near form's code, as Windows does: the
// Latin-1 signs by their full-width forms, the dashes and wave by JIS X 0208's glyphs.
constexpr leadtrail_alias aliases[] = {
    {0x00A2, 0xFFE0},  // CENT SIGN: 0x8191
    {0x00A3, 0xFFE1},  // POUND SIGN: 0x8192
    {0x00AC, 0xFFE2},  // NOT SIGN: 0x81CA
    {0x2014, 0x2015},  // EM DASH: 0x815C, HORIZONTAL BAR
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE: 0x8161, PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN: 0x817C, FULLWIDTH HYPHEN-MINUS
    {0x301C, 0xFF5E},  // WAVE DASH: 0x8160, FULLWIDTH TILDE
};

constexpr leadtrail_scheme scheme = {
    .singles = singles,
    .single_count = qel::count_of(singles),
    .leads = leads,
    .lead_count = qel::count_of(leads),
    .trails = trails,
    .trail_count = qel::count_of(trails),
    // The user-defined area is in the table, so that it is written as well as read.
    .private_first = 0,
    .private_count = 0,
    .private_ucs = 0,
    .pairs = nullptr,
    .pair_count = 0,
    .aliases = aliases,
    .alias_count = qel::count_of(aliases),
    // NEC's selection of the IBM extensions (0xED40..0xEEFC) duplicates the IBM extensions
    // (0xFA40..); the system writes the latter, and its charmap marks the former one-way.
    .excluded_first = 8272,
    .excluded_count = 8836 - 8272,
    .last_pointer = nullptr,
    .last_pointer_count = 0,
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-cp932");
