// SPDX-License-Identifier: MIT
// test-leadtrail-bad: a lead/trail scheme whose description the engine must refuse at open.
// Each mistake alone would make the inline steps and the engine answer differently.
#include <qeliconv/leadtrail_module.hpp>

namespace {

constexpr const char* const names_list[] = {"test-leadtrail-bad", nullptr};

constexpr leadtrail_single singles[] = {{0x0000, 0x80, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0xA1, 0xFE}};
// Pointer 1137 (0x8866) has a value in index big5, so it cannot also read as a pair.
constexpr leadtrail_pair pairs[] = {{1137, 0x00CA, 0x0304}};

constexpr leadtrail_scheme scheme = {
    .singles = singles,
    .single_count = 1,
    .leads = leads,
    .lead_count = 1,
    .trails = trails,
    .trail_count = 2,
    .private_first = 0,
    .private_count = 0,
    .private_ucs = 0,
    .pairs = pairs,
    .pair_count = 1,
    .aliases = nullptr,
    .alias_count = 0,
    .excluded_first = 0,
    .excluded_count = 0,
    .last_pointer = nullptr,
    .last_pointer_count = 0,
};

}  // namespace

QEL_LEADTRAIL_SCHEME_MODULE(names_list, scheme, "_index-big5");
