// SPDX-License-Identifier: MIT
// What every scheme module's source ends with: its one exported record.
#ifndef QELICONV_SCHEME_MODULE_HPP
#define QELICONV_SCHEME_MODULE_HPP

#include <qeliconv/host.h>
#include <qeliconv/module.h>

#ifndef QEL_EXPORT
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

// Expands to the exported `iconv_module` of a scheme whose slots are OPS; EVENT is its event
// function and NEEDS its dependency list or nullptr. The braces keep the compiler from
// warning about an initialised extern declaration.
#define QEL_SCHEME_MODULE(OPS, EVENT, NEEDS)                                               \
  extern "C" {                                                                             \
  QEL_EXPORT constinit module_record iconv_module = {MODULE_KIND_CES, EVENT, NEEDS, &OPS}; \
  }                                                                                        \
  static_assert(true)

#endif
