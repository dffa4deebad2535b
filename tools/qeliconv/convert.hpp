// SPDX-License-Identifier: MIT
// The qeliconv command's conversion of one input into the output.
#ifndef QELICONV_TOOLS_CONVERT_HPP
#define QELICONV_TOOLS_CONVERT_HPP

#include <qeliconv/qeliconv.h>

#include <cstddef>

namespace qel::command {

// What every input of one run shares: the converter, the output and the totals.
struct job {
  qel_iconv_t cd;
  const char* to_name;
  bool skip;
  bool replace;
  bool silent;
  int out_fd;
  size_t dropped = 0;
  size_t replaced = 0;
  bool write_failed = false;
};

// Converts the input `in_fd` (called `label` in messages) into j.out_fd; false after an
// error that stops it (reported on standard error).
bool convert(job& j, int in_fd, const char* label);

// Writes all of p[0..n) to `fd`, going on after signals; false with errno on failure.
bool write_all(int fd, const char* p, size_t n);

}  // namespace qel::command

#endif
