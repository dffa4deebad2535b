// SPDX-License-Identifier: MIT
// euc-kr: EUC-KR as the WHATWG Encoding Standard has it, which is Windows code page 949
// (Unified Hangul Code): ASCII, and lead/trail pairs over index euc-kr, whose leads 0x81..0xA0
// and trails below 0xA1 carry the 8822 hangul syllables KS X 1001 lacks. The conversion is
// the host's lead/trail engine.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {"euc-kr", nullptr};

constexpr leadtrail_single singles[] = {{0x0000, 0x80, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x41, 0xFE}};  // the index has holes where no trail is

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

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-euc-kr");
