// SPDX-License-Identifier: MIT
// Checks of a module's record before the host follows any of its pointers: a record is only
// bytes some file put under the name.
#ifndef QELICONV_HOST_RECORD_CHECK_HPP
#define QELICONV_HOST_RECORD_CHECK_HPP

#include <qeliconv/module.h>

namespace qel::host {

// True when `p` lies in a file the dynamic loader has mapped (the module, the host, libc).
// The caller holds the loader (hold_loader()).
bool mapped(const void* p);

// What is wrong with a record, or null; with the loader held.
const char* record_problem(const module_record* r);

}  // namespace qel::host

#endif
