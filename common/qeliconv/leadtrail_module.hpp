// SPDX-License-Identifier: MIT
// What a lead/trail-byte scheme's source ends with: its slots (the host's lead/trail engine),
// its one table and its exported record. The scheme itself is its leadtrail_scheme record.
#ifndef QELICONV_LEADTRAIL_MODULE_HPP
#define QELICONV_LEADTRAIL_MODULE_HPP

#include <qeliconv/host.h>
#include <qeliconv/leadtrail.h>
#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace qel {
// The count field beside an array of a description, taken from the array itself.
template <class T, size_t N>
constexpr uint32_t count_of(const T (&)[N]) {
  return static_cast<uint32_t>(N);
}
}  // namespace qel

// NAMES is the scheme's null-terminated names list (its own name first), SCHEME its
// leadtrail_scheme, TABLE the name of its 16-bit table module; all in an anonymous namespace.
#define QEL_LEADTRAIL_SCHEME_MODULE(NAMES, SCHEME, TABLE) \
  QEL_LEADTRAIL_SCHEME_MODULE_ENCODING(NAMES, SCHEME, TABLE, qel_iconv_leadtrail_convert_from_ucs)
// The same for a scheme whose encoder writes its two-value pairs (Big5-HKSCS).
#define QEL_LEADTRAIL_COMPOSING_SCHEME_MODULE(NAMES, SCHEME, TABLE) \
  QEL_LEADTRAIL_SCHEME_MODULE_ENCODING(NAMES, SCHEME, TABLE, qel_iconv_leadtrail_compose_from_ucs)
#define QEL_LEADTRAIL_SCHEME_MODULE_ENCODING(NAMES, SCHEME, TABLE, ENCODE)                        \
  namespace {                                                                                     \
  const char* const* qel_names(ces_instance*) { return NAMES; }                                   \
  constexpr module_need qel_needs[] = {{MODULE_KIND_CCS, TABLE, nullptr}, {0, nullptr, nullptr}}; \
  constexpr scheme_ops qel_ops = {                                                                \
      .open = &qel_iconv_leadtrail_open,                                                          \
      .close = &qel_iconv_leadtrail_close,                                                        \
      .reset = &qel_iconv_leadtrail_reset,                                                        \
      .names = &qel_names,                                                                        \
      .bits = &qel_iconv_ces_nbits8,                                                              \
      .width = &qel_iconv_ces_zero, /* one or two bytes a character */                            \
      .encode = &ENCODE,                                                                          \
      .decode = &qel_iconv_leadtrail_convert_to_ucs,                                              \
      .extra = &SCHEME,                                                                           \
  };                                                                                              \
  }                                                                                               \
  QEL_SCHEME_MODULE(qel_ops, &qel_iconv_mod_noevent, qel_needs)

#endif
