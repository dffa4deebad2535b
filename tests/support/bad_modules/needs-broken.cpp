// SPDX-License-Identifier: MIT
// An EUC scheme whose second code set is a broken module (bad-bits).
#include <qeliconv/euc.h>

#include "bad_record.hpp"

namespace {
// Both needs below point at this one object, so the two code sets share the same values.
constinit euc_codeset plain = {"", 0};
// Only the second entry leads to the 12-bit table; the zeroed entry ends the list.
constexpr module_need needs[] = {{MODULE_KIND_CCS, "us-ascii", &plain},
                                 {MODULE_KIND_CCS, "bad-bits", &plain},
                                 {0, nullptr, nullptr}};
// Only the last slot is null, as in bad::ops, so the fault lies in the needs and not here.
constexpr scheme_ops ops = {&qel_iconv_euc_open,
                            &qel_iconv_euc_close,
                            &qel_iconv_ces_no_func,
                            &bad::names,
                            &qel_iconv_ces_nbits8,
                            &qel_iconv_ces_zero,
                            &qel_iconv_euc_convert_from_ucs,
                            &qel_iconv_euc_convert_to_ucs,
                            nullptr};
}  // namespace

extern "C" {
QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, needs,
                                                   &ops};
}
