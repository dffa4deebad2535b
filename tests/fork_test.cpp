// SPDX-License-Identifier: MIT
// A child forked while other threads open and close converters can open and convert: the
// host takes its locks around fork, so the child finds none held by a thread it lacks.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

// Converts "Жa" from UTF-8 to `to` and compares with `want`.
bool converts(const char* to, const std::string& want) {
  qel_iconv_t cd = qel_iconv_open(to, "utf-8");
  if (cd == bad_cd) return false;
  std::string in = "\xd0\x96"
                   "a",
              out(16, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  bool ok = qel_iconv(cd, &ip, &il, &op, &ol) == 0 && out.substr(0, out.size() - ol) == want;
  return qel_iconv_close(cd) == 0 && ok;
}

// This compiler's AddressSanitizer and ThreadSanitizer runtimes take no lock of their own
// allocator around fork: a child can hang in malloc whatever the library does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(fork, a_child_of_a_threaded_program_opens_and_converts) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe in threaded programs";
  // Modules stay loaded after the last close: the threads release them too, so that they
  // keep the loader and the registry busy.
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (const char* set : {"koi8-r", "cp866", "iso-8859-5", "windows-1251"})
    pool.emplace_back([&stop, set] {
      while (!stop) {
        qel_iconv_t cd = qel_iconv_open(set, "utf-8");
        if (cd != bad_cd) qel_iconv_close(cd);
        qel_iconv_release_modules();
      }
    });
  int hung = 0, failed = 0;
  for (int i = 0; i < 100; ++i) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(10);  // a lock the child cannot take ends it with SIGALRM
      // One set the threads load and unload, and one no one has loaded.
      bool ok = converts("koi8-r", std::string("\xf6") + "a") &&
                converts("cp855", std::string("\xea") + "a");
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFSIGNALED(st)) ++hung;
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0) ++failed;
  }
  stop = true;
  for (auto& t : pool) t.join();
  EXPECT_EQ(hung, 0) << "children that could not finish";
  EXPECT_EQ(failed, 0) << "children that could not convert";
}

}  // namespace
