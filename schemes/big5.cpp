// SPDX-License-Identifier: MIT
// big5: Big5 as the WHATWG Encoding Standard has it: ASCII, and lead/trail pairs over index
// big5, which is Big5 with the Hong Kong Supplementary Character Set. The HKSCS pairs with
// leads 0x81..0xA0 are read but never written, and four pairs read as a letter and a
// combining mark, two values (the second-value rule of module.h). The conversion is the
// host's lead/trail engine.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {"big5", nullptr};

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

// Box drawing and two ideographs that Big5 has twice: the later pair is the one Big5 text in
// use has (the earlier ones came in with vendor extensions).
constexpr uint32_t last_pointer[] = {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345};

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
    // The HKSCS pairs before 0xA140: written only as what standard Big5 has.
    .excluded_first = 0,
    .excluded_count = (0xA1 - 0x81) * 157,
    .last_pointer = last_pointer,
    .last_pointer_count = qel::count_of(last_pointer),
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-big5");
