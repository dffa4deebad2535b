// SPDX-License-Identifier: MIT
// shift_jis: Shift_JIS as the WHATWG Encoding Standard has it (Windows code page 932 as the
// web reads it): single bytes, half-width katakana, and lead/trail pairs over index jis0208.
// The conversion is the host's lead/trail engine; this module gives the bytes and the rules.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {"shift_jis", nullptr};

constexpr leadtrail_single singles[] = {
    {0x0000, 0x81, 0x00, LEADTRAIL_BOTH},     // ASCII and 0x80
    {0x00A5, 1, 0x5C, LEADTRAIL_WRITE_ONLY},  // YEN SIGN: 0x5C reads as U+005C
    {0x203E, 1, 0x7E, LEADTRAIL_WRITE_ONLY},  // OVERLINE: 0x7E reads as U+007E
    {0xFF61, 0x3F, 0xA1, LEADTRAIL_BOTH},     // half-width katakana
};
constexpr leadtrail_bytes leads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0x80, 0xFC}};
// MINUS SIGN is not in the index; 0x817C, which reads as FULLWIDTH HYPHEN-MINUS, stands in.
constexpr leadtrail_alias aliases[] = {{0x2212, 0xFF0D}};

constexpr leadtrail_scheme scheme = {
    .singles = singles,
    .single_count = qel::count_of(singles),
    .leads = leads,
    .lead_count = qel::count_of(leads),
    .trails = trails,
    .trail_count = qel::count_of(trails),
    // The user-defined area, 0xF040..0xF9FC: read as private use, never written.
    .private_first = 8836,
    .private_count = 10716 - 8836,
    .private_ucs = 0xE000,
    .pairs = nullptr,
    .pair_count = 0,
    .aliases = aliases,
    .alias_count = qel::count_of(aliases),
    // NEC's selection of the IBM extensions (0xED40..0xEEFC) duplicates the IBM extensions
    // (0xFA40..); the encoder writes the latter.
    .excluded_first = 8272,
    .excluded_count = 8836 - 8272,
    .last_pointer = nullptr,
    .last_pointer_count = 0,
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-jis0208");
