// SPDX-License-Identifier: MIT
// A record of a kind no host knows.
#include "bad_record.hpp"

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {0x102, &qel_iconv_mod_noevent, nullptr,
                                                   &bad::ops};
}
