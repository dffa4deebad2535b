// SPDX-License-Identifier: MIT
// A scheme record whose body points at no loaded file.
#include <cstdint>

#include "bad_record.hpp"

extern "C" {
QEL_EXPORT module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, nullptr,
                                         reinterpret_cast<const void*>(uintptr_t{0x10})};
}
