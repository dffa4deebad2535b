// SPDX-License-Identifier: MIT
// A scheme that needs cycle-3: the second step of cycle-1's cycle.
#include "bad_record.hpp"

namespace {
constexpr module_need needs[] = {{0, "cycle-3", nullptr}, {0, nullptr, nullptr}};
}  // namespace

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, needs,
                                                   &bad::ops};
}
