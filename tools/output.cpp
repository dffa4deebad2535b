// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::command {

namespace {

// The temporary file, for the handler that removes it when a signal ends the command.
char pending[PATH_MAX];
volatile sig_atomic_t have_pending = 0;

extern "C" void remove_pending(int sig) {
  if (have_pending) unlink(pending);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void track(const std::string& temp) {
  std::snprintf(pending, sizeof pending, "%s", temp.c_str());
  have_pending = 1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup and the like keep it ignored
    struct sigaction now {};
    now.sa_handler = remove_pending;
    sigaction(sig, &now, nullptr);
  }
}

void untrack() { have_pending = 0; }

void report(const char* path) {
  std::fprintf(stderr, "qeliconv: %s: %s\n", path, std::strerror(errno));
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

bool output::open() {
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
  std::string temp = target_ + ".qeliconv-XXXXXX";
  int fd = mkstemp(temp.data());
  // A folder one may not create files in: written in place, as a plain redirection would.
  if (fd < 0) return open_direct(path_);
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
  track(temp_);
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
  if (keep && rename(temp_.c_str(), target_.c_str()) != 0) {
    report(path_);
    ok = false;
  }
  if (!keep || !ok) unlink(temp_.c_str());
  untrack();
  temp_.clear();
  return ok;
}

}  // namespace qel::command
