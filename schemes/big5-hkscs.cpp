// SPDX-License-Identifier: MIT
// big5-hkscs: Big5 with the Hong Kong Supplementary Character Set (HKSCS-2008) as the system
// iconv has it under BIG5-HKSCS: ASCII, 0x80 as U+0080, Big5 and HKSCS's pairs, read and
// written, the codes below 0xA140 too. Four pairs read as a letter and a combining mark, two
// values (the second-value rule of module.h); the writer joins such a letter and mark back
// into their pair, holding the letter until the next value or the end of the text decides,
// as the system's converter does. The table is the system's charmap BIG5-HKSCS
// (tools/generators/gen_dbcs.py); the conversion is the host's lead/trail engine. big5, the
// WHATWG Encoding Standard's, reads HKSCS but writes none of it below 0xA140, and has ETEN's
// and a few other codes that HKSCS-2008 left out.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "big5-hkscs",
    "BIG5HKSCS" /* iconv, Python */,
    nullptr,
};

constexpr leadtrail_single singles[] = {{0x0000, 0x81, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0xA1, 0xFE}};

// E WITH CIRCUMFLEX and MACRON or CARON, which have no precomposed value.
constexpr leadtrail_pair pairs[] = {
    {1133, 0x00CA, 0x0304},  // 0x8862
    {1135, 0x00CA, 0x030C},  // 0x8864
    {1164, 0x00EA, 0x0304},  // 0x88A3
    {1166, 0x00EA, 0x030C},  // 0x88A5
};

// Box drawing Big5 has twice: the system writes the later pair, 0xF9F9.., which HKSCS keeps.
constexpr uint32_t last_pointer[] = {0x2550, 0x255E, 0x2561, 0x256A,
                                     0x256D, 0x256E, 0x256F, 0x2570};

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
    .pairs = pairs,
    .pair_count = qel::count_of(pairs),
    .aliases = nullptr,
    .alias_count = 0,
    .excluded_first = 0,
    .excluded_count = 0,
    .last_pointer = last_pointer,
    .last_pointer_count = qel::count_of(last_pointer),
};

// The writer joins a letter and its mark into their pair's code, holding the letter until the
// next value decides.
constexpr leadtrail_extended extended = {
    .base = scheme,
    .prefix_leads = nullptr,
    .prefix_lead_count = 0,
    .fallback = nullptr,
    .fallback_count = 0,
    .prefix = 0,
    .joins = 1,
    .reserved = {0, 0},
};

}  // namespace

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, extended, "_index-big5-hkscs");
