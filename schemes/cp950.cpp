// SPDX-License-Identifier: MIT
// cp950: Microsoft's code page 950 (Big5) as the system iconv has it under CP950 and BIG5:
// ASCII, 0x80 as U+0080, and Big5 with Microsoft's additions (the euro sign at 0xA3E1,
// ETEN's 0xF9D6..0xF9FE), ETEN's 0xC6A1..0xC8FE read as private use as Windows reads them,
// without the user-defined areas and without HKSCS. The table is the system's charmap BIG5
// (tools/generators/gen_dbcs.py); the conversion is the host's lead/trail engine. big5, the
// WHATWG Encoding Standard's, is Big5 with HKSCS and reads ETEN's codes as characters.
#include <qeliconv/leadtrail_module.hpp>

namespace {

// BIG5 is big5's own name here; BIG-FIVE and CN-BIG5 are aliases (host/aliases.inc). ICU's
// windows-950 also reads the user-defined areas and 0xFF, so its names are not given here.
constexpr const char* const names_list[] = {"cp950", nullptr};

constexpr leadtrail_single singles[] = {{0x0000, 0x81, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0xA1, 0xF9}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0xA1, 0xFE}};

// Two ideographs Big5 has twice: the later pair is the one Big5 text in use has, and the
// system writes; likewise the box drawing of 0xF9F9..0xF9FE is written by 0xA2A4.. (lowest).
constexpr uint32_t last_pointer[] = {0x5341, 0x5345};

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
    .last_pointer = last_pointer,
    .last_pointer_count = qel::count_of(last_pointer),
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-cp950");
