// SPDX-License-Identifier: MIT
// The qeliconv command's command line, parsed as GNU tools parse theirs.
#ifndef QELICONV_TOOLS_OPTIONS_HPP
#define QELICONV_TOOLS_OPTIONS_HPP

#include <vector>

namespace qel::command {

// The status of a command line that cannot be parsed, as the system iconv has it (EX_USAGE).
constexpr int usage_status = 64;

struct options {
  const char* from = "utf-8";
  const char* to = "utf-8";
  const char* output = nullptr;         // null (or "-") for standard output
  const char* replace = nullptr;        // the text of --replace, UTF-8
  const char* unicode_subst = nullptr;  // the formats of --unicode-subst and --byte-subst
  const char* byte_subst = nullptr;
  bool skip = false, list = false, silent = false, verbose = false;
  bool ebcdic_nl = false;  // EBCDIC lines end in NL (0x15): QEL_ICONV_OPT_SWAP_LFNL
  bool remove_signature = false, add_signature = false;  // QEL_ICONV_OPT_*_SIGNATURE
  unsigned threads = 0;  // --parallel: 0 for the default, 1 for one thread
  std::vector<const char*> files;
};

// Parses argv into `o`. Returns -1 to go on, or the status to exit with at once: after
// --help, --usage or --version (0, or 1 when standard output could not be written) or a
// usage error (usage_status, reported on standard error).
int parse_options(int argc, char** argv, options& o);

// Flushes standard output; false (reported as a write error) when it could not be written.
bool flush_stdout();

}  // namespace qel::command

#endif
