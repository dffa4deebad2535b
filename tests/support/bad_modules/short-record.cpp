// SPDX-License-Identifier: MIT
// iconv_module is a 4-byte object: reading a record there would read past it.
#include "bad_record.hpp"

extern "C" {
QEL_EXPORT constinit int32_t iconv_module = MODULE_KIND_CES;
}
