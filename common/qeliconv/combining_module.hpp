// SPDX-License-Identifier: MIT
// What a combining-diacritic scheme's source ends with: its slots (the host's combining
// engine) and its exported record. The scheme itself is its combining_scheme record.
#ifndef QELICONV_COMBINING_MODULE_HPP
#define QELICONV_COMBINING_MODULE_HPP

#include <qeliconv/combining.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

// NAMES is the scheme's null-terminated names list (its own name first), SCHEME its
// combining_scheme; both in an anonymous namespace.
#define QEL_COMBINING_SCHEME_MODULE(NAMES, SCHEME)                       \
  namespace {                                                            \
  const char* const* qel_names(ces_instance*) { return NAMES; }          \
  constexpr scheme_ops qel_ops = {                                       \
      .open = &qel_iconv_combining_open,                                 \
      .close = &qel_iconv_combining_close,                               \
      .reset = &qel_iconv_combining_reset,                               \
      .names = &qel_names,                                               \
      .bits = &qel_iconv_ces_nbits8,                                     \
      .width = &qel_iconv_ces_zero, /* one to three bytes a character */ \
      .encode = &qel_iconv_combining_convert_from_ucs,                   \
      .decode = &qel_iconv_combining_convert_to_ucs,                     \
      .extra = &SCHEME,                                                  \
  };                                                                     \
  }                                                                      \
  QEL_SCHEME_MODULE(qel_ops, &qel_iconv_mod_noevent, nullptr)

#endif
