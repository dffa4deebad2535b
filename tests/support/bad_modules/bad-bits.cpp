// SPDX-License-Identifier: MIT
// A table of 12-bit codes, a width no table has.
#include "bad_record.hpp"

namespace {
uint16_t identity(uint16_t v) { return v; }
constexpr const char* const names[] = {"bad-bits", nullptr};
constexpr uint16_t page[256] = {};
constexpr const uint16_t* pages[256] = {page};
constexpr charset_table table = {names, 12, pages, page, &identity, &identity};
}  // namespace

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CCS, &qel_iconv_mod_noevent, nullptr,
                                                   &table};
}
