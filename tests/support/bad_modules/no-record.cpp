// SPDX-License-Identifier: MIT
// A shared object that exports no iconv_module (only a near miss).
#include "bad_record.hpp"

extern "C" {
QEL_EXPORT constinit module_record iconv_modules = {MODULE_KIND_CES, &qel_iconv_mod_noevent,
                                                    nullptr, &bad::ops};
}
