// SPDX-License-Identifier: MIT
#include "input.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::command {

namespace {

constexpr size_t chunk = 64 * 1024;

}  // namespace

input::input(int fd) : fd_(fd), buffer_(chunk * 2) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    expected_ = static_cast<unsigned long long>(st.st_size);
}

const char* input::fill(bool more) {
  for (bool first = true; !eof_ && (have_ < chunk || (more && first && !full())); first = false) {
    ssize_t r = read(fd_, buffer_.data() + have_, buffer_.size() - have_);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (r == 0) eof_ = true;
    have_ += size_t(r);
    read_ += size_t(r);
  }
  // Cut short by someone else: what was converted would pass for the whole file. (The
  // files of /sys end before the size they show, which stays.)
  struct stat st {};
  if (eof_ && read_ < expected_ && fstat(fd_, &st) == 0 &&
      static_cast<unsigned long long>(st.st_size) < expected_)
    return "file changed while being read";
  return nullptr;
}

void input::consume(size_t n) {
  pos_ += n;
  std::memmove(buffer_.data(), buffer_.data() + n, have_ - n);
  have_ -= n;
}

}  // namespace qel::command
