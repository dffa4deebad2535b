// SPDX-License-Identifier: MIT
// big5-hkscs-2004: Big5 with the Hong Kong Supplementary Character Set as HKSCS-2004 has it,
// Python's big5hkscs codec: ASCII, Big5 and HKSCS's pairs, read and written, the codes below
// 0xA140 too. big5-hkscs (HKSCS-2008, the system's) has 68 more ideographs at
// 0x877A..0x87DF, reads 0x80, and lacks seven Big5 codes this table reads (0xA15A, 0xA1C3,
// 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE). Four pairs read as a letter and a combining mark,
// two values, and the writer joins them back as big5-hkscs's does. The table is
// tools/generators/gen_dbcs.py's; the conversion is the host's lead/trail engine.
#include <qeliconv/leadtrail_module.hpp>

namespace {

// Python's own name, big5hkscs, is the system's BIG5HKSCS too, and opens big5-hkscs.
constexpr const char* const names_list[] = {"big5-hkscs-2004", nullptr};

constexpr leadtrail_single singles[] = {{0x0000, 0x80, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0xA1, 0xFE}};

// E WITH CIRCUMFLEX and MACRON or CARON, which have no precomposed value.
constexpr leadtrail_pair pairs[] = {
    {1133, 0x00CA, 0x0304},  // 0x8862
    {1135, 0x00CA, 0x030C},  // 0x8864
    {1164, 0x00EA, 0x0304},  // 0x88A3
    {1166, 0x00EA, 0x030C},  // 0x88A5
};

// Values the table has twice, written by the later code as Python writes them: the box
// drawing of 0xF9F9.., two ideographs and two full-width solidi Big5 text in use has there.
constexpr uint32_t last_pointer[] = {0x2550, 0x255E, 0x2561, 0x256A, 0x256D, 0x256E,
                                     0x256F, 0x2570, 0x5341, 0x5345, 0xFF0F, 0xFF3C};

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

QEL_LEADTRAIL_EXTENDED_MODULE(names_list, extended, "_index-big5-hkscs-2004");
