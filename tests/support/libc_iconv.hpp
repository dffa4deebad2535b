// SPDX-License-Identifier: MIT
// The C library's iconv(3) in the test's own process, found by name: a test that includes
// <qeliconv/iconv.h> has the plain names for libqeliconv's, and the others may not include
// the C library's <iconv.h> beside ours.
#ifndef QELICONV_TESTS_LIBC_ICONV_HPP
#define QELICONV_TESTS_LIBC_ICONV_HPP

#include <dlfcn.h>

#include <cstddef>

namespace qel::test {

struct libc_iconv {
  using open_fn = void* (*)(const char*, const char*);
  using conv_fn = size_t (*)(void*, char**, size_t*, char**, size_t*);
  using close_fn = int (*)(void*);
  open_fn open = reinterpret_cast<open_fn>(dlsym(RTLD_DEFAULT, "iconv_open"));
  conv_fn conv = reinterpret_cast<conv_fn>(dlsym(RTLD_DEFAULT, "iconv"));
  close_fn close = reinterpret_cast<close_fn>(dlsym(RTLD_DEFAULT, "iconv_close"));
};

}  // namespace qel::test

#endif
