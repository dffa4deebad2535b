// SPDX-License-Identifier: MIT
// The library's version at run time, for programs that check what they were given.
#include <qeliconv/qeliconv.h>

extern "C" {

QEL_API unsigned long qel_iconv_version(void) { return QELICONV_VERSION; }

QEL_API const char* qel_iconv_version_string(void) { return QELICONV_VERSION_STRING; }

}  // extern "C"
