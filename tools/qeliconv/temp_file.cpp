// SPDX-License-Identifier: MIT
#include "temp_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>

namespace qel::command {

namespace {

constexpr char marker[] = ".qeliconv-XXXXXX";

// The temporary file, for the handler; changed only while the signals are held.
char pending[PATH_MAX];
volatile sig_atomic_t have_pending = 0;

extern "C" void remove_pending(int sig) {
  if (have_pending) unlink(pending);
  // SA_RESETHAND put the default action back: the signal ends the command as it would have,
  // with its status, once this handler returns.
  raise(sig);
}

// The signals that cannot be caught, and those that by default do not end a process.
constexpr int left_alone[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};

// Takes every signal that ends the command and is still at its default action: one that is
// ignored (nohup) stays ignored, and a handler someone else installed stays theirs.
void catch_ending_signals() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction now {};
  now.sa_handler = remove_pending;
  now.sa_flags = SA_RESETHAND;
  sigfillset(&now.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (std::find(std::begin(left_alone), std::end(left_alone), sig) != std::end(left_alone))
      continue;
    struct sigaction old {};
    // The C library's own real-time signals answer EINVAL.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      sigaction(sig, &now, nullptr);
  }
}

// Holds every signal back while the file system and `pending` change together, so that no
// handler sees a file made but not yet recorded, or renamed but still recorded.
class signals_held {
 public:
  signals_held() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// The template for `target`'s temporary file: in its folder, its name cut (never inside a
// UTF-8 sequence) so that the name with the marker stays within the folder's name limit.
std::string temp_template(const std::string& target) {
  size_t slash = target.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  size_t room = size_t(limit) > sizeof marker - 1 ? size_t(limit) - (sizeof marker - 1) : 0;
  size_t keep = target.size() - start;
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(target[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return target.substr(0, start + keep) + marker;
}

}  // namespace

int make_temp_beside(const std::string& target, std::string& temp) {
  catch_ending_signals();
  std::string name = temp_template(target);
  if (name.size() >= sizeof pending) {
    errno = ENAMETOOLONG;
    return -1;
  }
  signals_held hold;
  int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  std::memcpy(pending, name.c_str(), name.size() + 1);
  have_pending = 1;
  temp = name;
  return fd;
}

bool finish_temp(const std::string& temp, const std::string& target, bool keep) {
  signals_held hold;
  bool renamed = keep && rename(temp.c_str(), target.c_str()) == 0;
  int err = errno;
  if (!renamed) unlink(temp.c_str());
  have_pending = 0;
  errno = err;
  return renamed || !keep;
}

}  // namespace qel::command
