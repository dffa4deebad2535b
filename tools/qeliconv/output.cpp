// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "temp_file.hpp"

namespace qel::command {

namespace {

void report(const char* path) {
  std::fprintf(stderr, "qeliconv: %s: %s\n", path, std::strerror(errno));
}

// True when the file `st` describes is one of `inputs`, by any of its names or as standard
// input.
bool is_an_input(const struct stat& st, const std::vector<const char*>& inputs) {
  for (const char* f : inputs) {
    struct stat in {};
    int r = std::strcmp(f, "-") == 0 ? fstat(STDIN_FILENO, &in) : stat(f, &in);
    if (r == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) return true;
  }
  return false;
}

}  // namespace

output::~output() {
  if (!temp_.empty()) close(false);
}

bool output::open_direct(const char* path) {
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd_ < 0) report(path_);
  return fd_ >= 0;
}

bool output::open(const std::vector<const char*>& inputs) {
  if (!path_ || std::strcmp(path_, "-") == 0) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  // A device or a FIFO is written as it is; a symbolic link keeps pointing at its file.
  struct stat st {};
  target_ = path_;
  bool exists = stat(path_, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return open_direct(path_);
  if (exists) {
    if (access(path_, W_OK) != 0) {  // a file one may not write stays refused
      report(path_);
      return false;
    }
    if (char* real = realpath(path_, nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  std::string temp;
  int fd = make_temp_beside(target_, temp);
  if (fd < 0) {
    int why = errno;
    // No file can be made beside it (a folder one may not write, no free inode): written in
    // place, as a redirection would write it, but never over an input, which that would
    // empty before it is read.
    if (exists && is_an_input(st, inputs)) {
      std::fprintf(stderr,
                   "qeliconv: %s: also an input, and no temporary file can be made beside it "
                   "(%s): write the output to another file\n",
                   path_, std::strerror(why));
      return false;
    }
    return open_direct(path_);
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
    // Owner and group as before, where this user may set them (else this user's).
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, uid_t(-1), st.st_gid) != 0) {
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  temp_ = temp;
  fd_ = fd;
  return true;
}

bool output::close(bool keep) {
  if (fd_ < 0) return true;
  bool ok = true;
  if (fd_ != STDOUT_FILENO && ::close(fd_) != 0) {
    report(path_);
    ok = keep = false;
  }
  fd_ = -1;
  if (temp_.empty()) return ok;
  if (!finish_temp(temp_, target_, keep)) {
    report(path_);
    ok = false;
  }
  temp_.clear();
  return ok;
}

}  // namespace qel::command
