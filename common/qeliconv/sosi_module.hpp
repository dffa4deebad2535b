// SPDX-License-Identifier: MIT
// What an SO/SI scheme's source ends with: its slots (the host's SO/SI engine), its one table
// and its exported record. The scheme itself is its sosi_scheme record.
#ifndef QELICONV_SOSI_MODULE_HPP
#define QELICONV_SOSI_MODULE_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>
#include <qeliconv/sosi.h>

#include <qeliconv/scheme_module.hpp>

// NAMES is the scheme's null-terminated names list (its own name first), SCHEME its
// sosi_scheme, TABLE the name of its 16-bit table module; all in an anonymous namespace.
#define QEL_SOSI_SCHEME_MODULE(NAMES, SCHEME, TABLE)                                              \
  namespace {                                                                                     \
  const char* const* qel_names(ces_instance*) { return NAMES; }                                   \
  constexpr module_need qel_needs[] = {{MODULE_KIND_CCS, TABLE, nullptr}, {0, nullptr, nullptr}}; \
  constexpr scheme_ops qel_ops = {                                                                \
      .open = &qel_iconv_sosi_open,                                                               \
      .close = &qel_iconv_sosi_close,                                                             \
      .reset = &qel_iconv_sosi_reset,                                                             \
      .names = &qel_names,                                                                        \
      .bits = &qel_iconv_ces_nbits8,                                                              \
      .width = &qel_iconv_ces_zero, /* one or two bytes a character, and the shifts */            \
      .encode = &qel_iconv_sosi_convert_from_ucs,                                                 \
      .decode = &qel_iconv_sosi_convert_to_ucs,                                                   \
      .extra = &SCHEME,                                                                           \
  };                                                                                              \
  }                                                                                               \
  QEL_SCHEME_MODULE(qel_ops, &qel_iconv_mod_noevent, qel_needs)

#endif
