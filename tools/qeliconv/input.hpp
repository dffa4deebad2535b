// SPDX-License-Identifier: MIT
// One input of the qeliconv command, read a buffer at a time.
#ifndef QELICONV_TOOLS_INPUT_HPP
#define QELICONV_TOOLS_INPUT_HPP

#include <cstddef>
#include <memory>

namespace qel::command {

// Bytes left uninitialised: a buffer of a few hundred KB that a small input touches one page
// of costs one page fault, where a zeroed one (std::vector's) costs one for every page.
class byte_buffer {
 public:
  explicit byte_buffer(size_t n) : bytes_(new char[n]), size_(n) {}
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

// Every input is read with read(), files too: a mapped file that shrinks while it is read
// kills the reader with SIGBUS, and files of /proc and /sys cannot be mapped at all. The
// copy costs little beside the conversion.
class input {
 public:
  explicit input(int fd);

  // Reads more when the buffer is less than half full, or once whatever its room when `more`
  // (the bytes in it end inside a character); null, or the reason it failed (the system's,
  // or that a file came out shorter than it was when opened).
  const char* fill(bool more);
  const char* data() const { return buffer_.data(); }
  size_t size() const { return have_; }
  // All the input there is, is in the buffer.
  bool at_end() const { return eof_; }
  // The buffer cannot take more before some is consumed.
  bool full() const { return have_ == buffer_.size(); }
  // The bytes consumed so far.
  unsigned long long position() const { return pos_; }
  void consume(size_t n);

 private:
  int fd_;
  bool eof_ = false;
  unsigned long long pos_ = 0, read_ = 0;
  unsigned long long expected_ = 0;  // a regular file's size when it was opened
  size_t have_ = 0;
  byte_buffer buffer_;
};

}  // namespace qel::command

#endif
