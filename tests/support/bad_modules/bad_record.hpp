// SPDX-License-Identifier: MIT
// What the broken modules share: a scheme whose slots are all the host's generic ones, so
// that each module differs from a sound one in the one fault it is named after.
#ifndef QELICONV_TESTS_BAD_RECORD_HPP
#define QELICONV_TESTS_BAD_RECORD_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>

#define QEL_EXPORT __attribute__((visibility("default")))

namespace bad {

inline const char* const* names(ces_instance*) {
  static constexpr const char* const list[] = {"bad", nullptr};
  return list;
}
inline int encode(ces_instance*, uint32_t, unsigned char**, uint32_t*) { return -1; }
inline uint32_t decode(ces_instance*, const unsigned char**, uint32_t*) { return UCS_BAD_CHAR; }

constexpr scheme_ops ops = {&qel_iconv_ces_open_func,
                            &qel_iconv_ces_close_func,
                            &qel_iconv_ces_reset_func,
                            &names,
                            &qel_iconv_ces_nbits8,
                            &qel_iconv_ces_zero,
                            &encode,
                            &decode,
                            nullptr};

}  // namespace bad

// The whole source of a broken scheme whose one need is NEED (the needs cycles).
#define BAD_NEEDING_MODULE(NEED)                                                              \
  namespace {                                                                                 \
  constexpr module_need needs[] = {{0, NEED, nullptr}, {0, nullptr, nullptr}};                \
  }                                                                                           \
  extern "C" {                                                                                \
  QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, &qel_iconv_mod_noevent, \
                                                     needs, &bad::ops};                       \
  }                                                                                           \
  static_assert(true)

#endif
