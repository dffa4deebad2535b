// SPDX-License-Identifier: MIT
// iconv_module is a function, not a record.
#include "bad_record.hpp"

extern "C" {
QEL_EXPORT void iconv_module() {}
}
