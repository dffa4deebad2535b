// SPDX-License-Identifier: MIT
// A 16-bit table whose pointer table covers fewer than the 256 pages of the BMP, which the
// lookups read unchecked.
#include "bad_record.hpp"

namespace {
uint16_t none(uint16_t) { return UCS_BAD_CHAR; }
constexpr const char* const names[] = {"bad-pointers", nullptr};
constexpr uint32_t values[1] = {0x3000};
constexpr uint16_t page[256] = {};
constexpr const uint16_t* pages[256] = {page};
constexpr pointer_more more[1] = {};
constexpr pointer_table index = {1, values, 16, pages, 0, more};
constexpr charset_table table = {names, 16, pages, &index, &none, &none};
}  // namespace

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CCS, &qel_iconv_mod_noevent, nullptr,
                                                   &table};
}
