// SPDX-License-Identifier: MIT
// The qeliconv command: its output, messages and exit status, as a shell user sees them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

const std::string dir = temp_folder("test");

// Runs `qeliconv ARGS` with `input` on stdin; modules from the build and the test folder.
// Runs `qeliconv ARGS` with `input` on standard input, from the file itself or, `piped`,
// through a pipe; modules from the build and the test folder.
run_result qeliconv(const std::string& args, const std::string& input, bool piped = false) {
  write_file(dir + "/in", input);
  return run_in(dir,
                std::string(piped ? "cat in | " : "") + "qeliconv " + args + (piped ? "" : " <in"),
                QEL_MODULE_DIR ":" QEL_BUILD_DIR "/test-modules");
}

TEST(command, converts_and_passes_ascii_through) {
  auto r = qeliconv("-f us-ascii -t iso-8859-1", "plain text\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "plain text\n");
  EXPECT_EQ(r.err, "");
}

TEST(command, conversion_errors_write_what_came_before_and_exit_1) {
  struct {
    const char* args;
    std::string input, out, err;
  } cases[] = {
      {"-f iso-8859-1 -t us-ascii", "caf\xe9\n", "caf",
       "qeliconv: -: character U+00E9 at byte 3 is not representable in us-ascii\n"},
      {"-f us-ascii -t iso-8859-1", "ab\x80z", "ab", "qeliconv: -: invalid input at byte 2\n"},
      {"-f test-14bit -t test-14bit", "AA\x12", "AA",
       "qeliconv: -: incomplete character at end of input (byte 2)\n"},
      {"-f us-ascii -t no-such-set", "x", "", "qeliconv: unsupported character set: no-such-set\n"},
      {"-f ../etc -t us-ascii", "x", "", "qeliconv: unsupported character set: ../etc\n"},
  };
  for (auto& c : cases) {
    auto r = qeliconv(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Bytes a decoder reads only with the character after them end the text when they stand
// last: a byte-order mark, the "-" closing a UTF-7 run, an ISO 2022 shift or designation.
TEST(command, state_bytes_at_the_very_end_end_the_text) {
  struct {
    const char* from;
    std::string input, out;
  } cases[] = {
      {"iso-10646-ucs-2", "\xFE\xFF", ""},
      {"iso-10646-ucs-2", "\xFF\xFE", ""},
      {"utf-16", "\xFF\xFE", ""},
      {"iso-10646-ucs-4", std::string("\0\0\xFE\xFF", 4), ""},
      {"iso-10646-ucs-2", std::string("\xFE\xFF\0A", 4), "A"},
      {"utf-7", "A+ACE-", "A!"},
      {"iso-2022-cn", "A\x1B$)A\x0E", "A"},
      {"iso-2022-cn", "A\x0F", "A"},
  };
  for (auto& c : cases)
    for (bool piped : {false, true}) {
      auto r = qeliconv(std::string("-f ") + c.from + " -t iso-8859-1", c.input, piped);
      EXPECT_EQ(r.status, 0) << c.from << ": " << r.err;
      EXPECT_EQ(r.out, c.out) << c.from;
    }
  // Past the start FF FE is U+FFFE, no character: the error points at it, after the mark.
  auto mid = qeliconv("-f iso-10646-ucs-2 -t iso-8859-1", std::string("\xFE\xFF\0A\xFF\xFE", 6));
  EXPECT_EQ(mid.status, 1);
  EXPECT_NE(mid.err.find("invalid input at byte 4"), std::string::npos) << mid.err;
  // Still incomplete: half a mark, half a designation, a single shift without its character.
  for (auto [from, input] : {std::pair{"iso-10646-ucs-2", "\xFE"},
                             {"iso-2022-cn", "A\x1B$"},
                             {"iso-2022-cn", "A\x1B$*H\x1BN"}}) {
    auto r = qeliconv(std::string("-f ") + from + " -t iso-8859-1", input);
    EXPECT_EQ(r.status, 1) << from;
    EXPECT_NE(r.err.find("incomplete character at end of input"), std::string::npos) << r.err;
  }
  // What our ISO-2022-CN writer ends a text with reads back.
  std::string chinese = "\xE4\xB8\x80";  // U+4E00
  auto w = qeliconv("-f utf-8 -t iso-2022-cn", chinese);
  ASSERT_EQ(w.status, 0) << w.err;
  auto r = qeliconv("-f iso-2022-cn -t utf-8", w.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, chinese);
}

TEST(command, dash_c_drops_and_still_exits_1) {
  auto r = qeliconv("-c -f iso-8859-1 -t us-ascii", "caf\xe9 cr\xe8me\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "caf crme\n");
  EXPECT_EQ(r.err, "qeliconv: -: 2 characters dropped\n");
}

TEST(command, streams_large_input_with_characters_across_read_chunks) {
  // Two-byte codes at every odd offset, so some straddle every read boundary.
  // A file is mapped a window at a time, a pipe read a chunk at a time: both are tried.
  for (bool piped : {false, true}) {
    std::string in = "A";
    for (int i = 0; i < 1500000; ++i) in += "\x12\x34";
    auto r = qeliconv("-f test-14bit -t test-14bit", in, piped);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == in) << "output differs, size " << r.out.size();
    in +=
        "\x80"
        "A";
    r = qeliconv("-f test-14bit -t test-14bit", in, piped);
    EXPECT_EQ(r.err, "qeliconv: -: invalid input at byte 3000001\n");
    EXPECT_EQ(r.out.size(), in.size() - 2) << "everything before the error";
    in.resize(in.size() - 2);
    in += "\x12";
    r = qeliconv("-f test-14bit -t test-14bit", in, piped);
    EXPECT_EQ(r.err, "qeliconv: -: incomplete character at end of input (byte 3000001)\n");
  }
}

TEST(command, files_output_and_options) {
  std::ofstream(dir + "/a.txt") << "one\n";
  std::ofstream(dir + "/b.txt") << "two\n";
  auto r = qeliconv("-f us-ascii -t iso-8859-1 -o result.txt a.txt - b.txt", "mid\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir + "/result.txt"), "one\nmid\ntwo\n");
  r = qeliconv("--from-code=us-ascii --to-code=iso-8859-1 missing.txt", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("qeliconv: missing.txt: No such file or directory"), std::string::npos);
  r = qeliconv("--help", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: qeliconv"), std::string::npos);
  r = qeliconv("--version", "");
  EXPECT_EQ(r.out.rfind("qeliconv ", 0), 0u);
  r = qeliconv("--bogus", "");
  EXPECT_EQ(r.status, 64);
  r = qeliconv("-l", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nus-ascii, "), std::string::npos) << r.out;  // with its other names
}

// After bytes that carry only state the message names the bad byte itself.
TEST(command, errors_after_state_only_bytes_point_at_the_bad_byte) {
  struct {
    const char* from;
    std::string input, out;
    int at;
  } cases[] = {
      {"iso-2022-cn", "ab\x1B$)A\x0E\xFF", "ab", 7},
      {"utf-7", "a+AGE-\x80", "aa", 6},
      {"iso-10646-ucs-2", std::string("\xFE\xFF\0A\xFF\xFE", 6), "A", 4},  // U+FFFE
      {"iso-10646-ucs-2", "\xFE\xFF\xFF\xFF", "", 2},
      {"utf-16", std::string("\xFF\xFE\0\xDC", 4), "", 2},
  };
  for (auto& c : cases) {
    auto r = qeliconv(std::string("-f ") + c.from + " -t iso-8859-1", c.input);
    EXPECT_EQ(r.status, 1) << c.from;
    EXPECT_EQ(r.out, c.out) << c.from;
    EXPECT_EQ(r.err, "qeliconv: -: invalid input at byte " + std::to_string(c.at) + "\n")
        << c.from;
  }
}

// Each input file is a text of its own: a UTF-7 run open at the end of one is closed there,
// so the next file's first byte reads as itself.
TEST(command, each_input_file_ends_its_utf7_run) {
  write_file(dir + "/e1", "caf\xC3\xA9");
  write_file(dir + "/e2", "-x");
  write_file(dir + "/e3", "\xC3\xA9");
  auto r = run_in(dir, "qeliconv -f utf-8 -t utf-7 e1 e2 e3 e1 >u7; qeliconv -f utf-7 -t utf-8 u7");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "caf\xC3\xA9-x\xC3\xA9" "caf\xC3\xA9");
  EXPECT_EQ(slurp(dir + "/u7"), "caf+AOk--x+AOk-caf+AOk-");
}

}  // namespace
