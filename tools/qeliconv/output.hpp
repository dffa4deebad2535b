// SPDX-License-Identifier: MIT
// The output of the qeliconv command: -o OUTPUT is written to a temporary file beside it
// that replaces it only at the end, so that OUTPUT is never lost and may be an input too.
// Where no such file can be made, OUTPUT is written in place unless it is an input.
#ifndef QELICONV_TOOLS_OUTPUT_HPP
#define QELICONV_TOOLS_OUTPUT_HPP

#include <string>
#include <vector>

namespace qel::command {

class output {
 public:
  // `path` null or "-": standard output.
  explicit output(const char* path) : path_(path) {}
  ~output();
  output(const output&) = delete;
  output& operator=(const output&) = delete;

  // Opens the output; called once the first input is open, so that OUTPUT stays untouched
  // when none could be. `inputs` are the input files ("-" standard input), which OUTPUT may
  // be one of. False after a failure, reported.
  bool open(const std::vector<const char*>& inputs);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Ends the output: the temporary file replaces OUTPUT when `keep`, else it is removed
  // and OUTPUT stays as it was (after a write error). False after a failure, reported.
  bool close(bool keep);

 private:
  bool open_direct(const char* path);
  const char* path_;
  std::string target_;  // the file the temporary one replaces (a symbolic link's target)
  std::string temp_;    // empty when written directly
  int fd_ = -1;
};

}  // namespace qel::command

#endif
