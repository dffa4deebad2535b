// SPDX-License-Identifier: MIT
// The command under bad conditions: inputs it cannot read, outputs it cannot write, invalid
// bytes at the edges, and an input far larger than its memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

const std::string dir = temp_folder("conditions");

run_result sh(const std::string& line) { return run_in(dir, line); }

TEST(conditions, inputs_that_cannot_be_read) {
  auto r = sh("qeliconv -f us-ascii -t utf-8 missing.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: missing.txt: No such file or directory\n");

  mkdir((dir + "/adir").c_str(), 0755);
  r = sh("qeliconv -f us-ascii -t utf-8 adir");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: adir: Is a directory\n");

  write_file(dir + "/secret.txt", "x");
  chmod((dir + "/secret.txt").c_str(), 0);
  // Root reads any file: run the command as an unprivileged user then.
  std::string as = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  r = sh(as + QEL_COMMAND " -f us-ascii -t utf-8 secret.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: secret.txt: Permission denied\n");

  // The other files are still converted, and the status tells of the one that failed.
  write_file(dir + "/good.txt", "fine\n");
  r = sh("qeliconv -f us-ascii -t utf-8 missing.txt good.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "fine\n");
}

TEST(conditions, outputs_that_cannot_be_written) {
  write_file(dir + "/big.txt", std::string(4 << 20, 'a'));
  auto r = sh("qeliconv -f us-ascii -t utf-8 big.txt >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: write error: No space left on device\n");

  // A reader that goes away: the command ends at once by SIGPIPE, as every filter does.
  r =
      sh("qeliconv -f us-ascii -t utf-8 big.txt | head -c 1 >/dev/null; "
         "echo ${PIPESTATUS[0]} >status");
  EXPECT_EQ(slurp(dir + "/status"), "141\n");
  EXPECT_EQ(r.err, "");

  // What the command prints itself is checked as well.
  for (const char* args : {"-l", "--help", "--usage", "--version", "-?"}) {
    r = sh(std::string("qeliconv ") + args + " >/dev/full");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "qeliconv: write error: No space left on device\n") << args;
  }

  r = sh("qeliconv -f us-ascii -t utf-8 -o nodir/out.txt big.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: nodir/out.txt: No such file or directory\n");
}

TEST(conditions, invalid_bytes_at_the_first_and_last_position) {
  struct {
    std::string input, out, err;
  } cases[] = {
      {"\x80"
       "abc",
       "", "qeliconv: -: invalid input at byte 0\n"},
      {"abc\x80", "abc", "qeliconv: -: invalid input at byte 3\n"},
      {"\xC3", "", "qeliconv: -: incomplete character at end of input (byte 0)\n"},
      {"ab\xE2\x82", "ab", "qeliconv: -: incomplete character at end of input (byte 2)\n"},
      {"\xFF"
       "ab",
       "", "qeliconv: -: invalid input at byte 0\n"},
  };
  for (auto& c : cases) {
    write_file(dir + "/edge.txt", c.input);
    for (const char* how : {"<edge.txt", "edge.txt", "< <(cat edge.txt)"}) {
      auto r = sh(std::string("qeliconv -f utf-8 -t iso-8859-1 ") + how);
      std::string err = c.err;
      if (how == std::string("edge.txt")) err.replace(err.find("-:"), 1, "edge.txt");
      EXPECT_EQ(r.status, 1) << how;
      EXPECT_EQ(r.out, c.out) << how;
      EXPECT_EQ(r.err, err) << how;
    }
  }
}

TEST(conditions, a_gigabyte_in_constant_memory) {
  // A sparse file: a gigabyte of NUL bytes that costs no disk; through a pipe a quarter.
  std::string path = dir + "/huge.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
  ::close(fd);
  // The file on one thread and on four, the pipe on one.
  for (const char* how :
       {"--parallel=1 huge.bin", "--parallel=4 huge.bin", "< <(head -c 268435456 huge.bin)"}) {
    auto r = sh(std::string("/usr/bin/time -f %M -o peak " QEL_COMMAND " -f iso-8859-1 -t utf-8 ") +
                how + " | wc -c");
    std::string size = std::strchr(how, '<') ? "268435456" : "1073741824";
    EXPECT_EQ(r.out.substr(0, r.out.find_first_not_of("0123456789")), size) << how;
    long peak_kib = std::atol(slurp(dir + "/peak").c_str());
    EXPECT_GT(peak_kib, 0) << how;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime and shadow memory come on top; the bound is the command's own.
    // Each thread holds a piece's output, up to 2 MB.
    long bound = std::strstr(how, "=4") ? 8 + 4 * 4 : 8;
    EXPECT_LT(peak_kib, bound * 1024) << how << ": peak resident size in KiB";
#endif
  }
  std::remove(path.c_str());
}

}  // namespace
