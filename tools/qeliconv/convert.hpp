// SPDX-License-Identifier: MIT
// The qeliconv command's conversion of one input into the output.
#ifndef QELICONV_TOOLS_CONVERT_HPP
#define QELICONV_TOOLS_CONVERT_HPP

#include <qeliconv/qeliconv.h>

#include <cstddef>

namespace qel::command {

struct parallel_setup;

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
  // How to open more converters like `cd`, for inputs converted in pieces; null: never.
  const parallel_setup* parallel = nullptr;
  // Written in place of characters the target lacks by those other converters
  // (qel_iconv_counts), beyond cd's own.
  size_t transliterated = 0;
  size_t defaulted = 0;
};

// Converts the input `in_fd` (called `label` in messages) into j.out_fd; false after an
// error that stops it (reported on standard error).
bool convert(job& j, int in_fd, const char* label);

// The messages for a conversion that stops at byte `pos` of the input `label`: invalid input
// or a character the target lacks (`ucs`, QEL_UCS_BAD_CHAR for invalid input), and an
// incomplete character at its end. Nothing under -s.
void report_eilseq(const job& j, const char* label, uint32_t ucs, unsigned long long pos);
void report_incomplete(const job& j, const char* label, unsigned long long pos);

// Writes all of p[0..n) to `fd`, going on after signals; false with errno on failure.
bool write_all(int fd, const char* p, size_t n);

}  // namespace qel::command

#endif
