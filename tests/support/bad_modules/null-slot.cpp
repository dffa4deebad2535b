// SPDX-License-Identifier: MIT
// A scheme whose decode slot is null.
#include "bad_record.hpp"

namespace {
// The eighth slot, decode, is the null under test; the ninth is null in bad::ops too.
constexpr scheme_ops ops = {&qel_iconv_ces_open_func,
                            &qel_iconv_ces_close_func,
                            &qel_iconv_ces_reset_func,
                            &bad::names,
                            &qel_iconv_ces_nbits8,
                            &qel_iconv_ces_zero,
                            &bad::encode,
                            nullptr,
                            nullptr};
}

extern "C" {
// The body pointer itself is set, so the null shows only when the slots behind it are read.
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, nullptr,
                                                   &ops};
}
