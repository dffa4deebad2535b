// SPDX-License-Identifier: MIT
// A scheme record without its body.
#include "bad_record.hpp"

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, nullptr,
                                                   nullptr};
}
