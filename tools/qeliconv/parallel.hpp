// SPDX-License-Identifier: MIT
// Converting a large regular file in pieces on several threads, one converter each, with
// the output, messages and counts of converting it in one go.
#ifndef QELICONV_TOOLS_PARALLEL_HPP
#define QELICONV_TOOLS_PARALLEL_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"

namespace qel::command {

// What it takes to open a converter like the job's: its names (without suffixes), the
// replacement, the options and the escape formats.
struct parallel_setup {
  std::string to, from;
  const std::vector<uint32_t>* replacement = nullptr;  // null: --replace not given
  unsigned options = 0;
  const char* unicode_subst = nullptr;
  const char* byte_subst = nullptr;
  unsigned threads = 0;  // --parallel: 0 for as many as there are cores, 1 for none
};

// Files from this size up are converted in pieces (unless --parallel=1).
constexpr unsigned long long parallel_min_size = 16ull << 20;

// Converts the input `in_fd` in pieces where it can: 1 when converted, 0 after an error that
// stops it (reported, as convert reports it), -1 when it cannot be cut (a pipe, a small file,
// a source with state, ...) and nothing was read or written.
int convert_parallel(job& j, int in_fd, const char* label);

}  // namespace qel::command

#endif
