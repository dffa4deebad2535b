// SPDX-License-Identifier: MIT
// The command line of qeliconv, form by form beside the system iconv's: bundled short
// options, prefixes of long options, --, -o -, the help options and usage errors (64).
#include <gtest/gtest.h>

#include <string>

#include "support/command_runner.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace qel::test;

const std::string dir = temp_folder("parsing");

// Both commands on the same line, from `dir` with dir/in on standard input.
struct pair_result {
  run_result ours, system;
};
pair_result both(const std::string& args) {
  return {run_in(dir, "qeliconv " + args + " <in"), run_in(dir, "iconv " + args + " <in")};
}

TEST(command_parsing, option_forms_convert_as_the_system_iconv) {
  if (!system_iconv::have("iconv")) GTEST_SKIP() << "the system iconv is not installed";
  write_file(dir + "/in", "caf\xe9\n");
  write_file(dir + "/second.txt", "cr\xe8me\n");
  const char* forms[] = {
      "-f latin1 -t utf-8",
      "-flatin1 -tutf-8",
      "--from-code=latin1 --to-code=utf-8",
      "--from=latin1 --to=utf-8",  // unique prefixes
      "--fr latin1 --t utf-8",
      "-f latin1 -t utf-8 -o -",  // - is standard output
      "-f latin1 -t utf-8 --output=-",
      "-t utf-8 - second.txt -f latin1",  // options among the files
      "-f latin1 -t utf-8 -- second.txt",
      "-f latin1 -t utf-8 -- -",
      "-f latin1 -t utf-8 --verbose second.txt",
  };
  for (const char* args : forms) {
    auto r = both(args);
    EXPECT_EQ(r.ours.status, 0) << args << ": " << r.ours.err;
    EXPECT_EQ(r.ours.status, r.system.status) << args;
    EXPECT_EQ(r.ours.out, r.system.out) << args;
  }
  // -- ends the options: "-t" is a file name, which does not exist.
  auto r = both("-f latin1 -- -t utf-8");
  EXPECT_EQ(r.ours.status, 1);
  EXPECT_EQ(r.system.status, 1);
  EXPECT_EQ(r.ours.err,
            "qeliconv: -t: No such file or directory\nqeliconv: utf-8: No such file "
            "or directory\n");
}

TEST(command_parsing, bundled_short_options) {
  if (!system_iconv::have("iconv")) GTEST_SKIP() << "the system iconv is not installed";
  write_file(dir + "/in", "caf\xe9 cr\xe8me\n");
  for (const char* args :
       {"-cs -f latin1 -t ascii", "-sc -flatin1 -tascii", "-csflatin1 -tascii"}) {
    auto r = both(args);
    EXPECT_EQ(r.ours.out, "caf crme\n") << args;
    EXPECT_EQ(r.ours.out, r.system.out) << args;
    EXPECT_EQ(r.ours.err, "") << args;  // -s: no count of what was dropped
    // Dropped characters still make the status 1 here (the system iconv of glibc 2.36
    // exits 0 after -c, 1 after //IGNORE); this command is the same for both.
    EXPECT_EQ(r.ours.status, 1) << args;
  }
}

TEST(command_parsing, help_usage_and_version) {
  if (!system_iconv::have("iconv")) GTEST_SKIP() << "the system iconv is not installed";
  write_file(dir + "/in", "");
  struct {
    const char* args;
    const char* starts;
  } cases[] = {
      {"--help", "Usage: qeliconv [OPTION...] [FILE...]\n"},
      {"-?", "Usage: qeliconv [OPTION...] [FILE...]\n"},
      {"-c?", "Usage: qeliconv [OPTION...] [FILE...]\n"},
      {"--he", "Usage: qeliconv [OPTION...] [FILE...]\n"},
      {"--usage", "Usage: qeliconv [-lcs?V] [-f NAME]"},
      {"--us", "Usage: qeliconv [-lcs?V] [-f NAME]"},
      {"-V", "qeliconv "},
      {"--version", "qeliconv "},
  };
  for (auto& c : cases) {
    auto r = both(c.args);
    EXPECT_EQ(r.ours.status, 0) << c.args;
    EXPECT_EQ(r.system.status, 0) << c.args;
    EXPECT_EQ(r.ours.out.rfind(c.starts, 0), 0u) << c.args << ": " << r.ours.out;
    EXPECT_EQ(r.ours.err, "") << c.args;
  }
}

TEST(command_parsing, usage_errors_exit_64) {
  if (!system_iconv::have("iconv")) GTEST_SKIP() << "the system iconv is not installed";
  const std::string tail = "Try 'qeliconv --help' or 'qeliconv --usage' for more information.\n";
  struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"--bogus", "qeliconv: unrecognized option '--bogus'\n"},
      {"--from-codeXYZ latin1", "qeliconv: unrecognized option '--from-codeXYZ'\n"},
      {"-x", "qeliconv: invalid option -- 'x'\n"},
      {"-cx", "qeliconv: invalid option -- 'x'\n"},
      {"-f", "qeliconv: option requires an argument -- 'f'\n"},
      {"-cf", "qeliconv: option requires an argument -- 'f'\n"},
      {"--from-code", "qeliconv: option '--from-code' requires an argument\n"},
      {"--ver", "qeliconv: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"},
      {"--list=3", "qeliconv: option '--list' doesn't allow an argument\n"},
      {"--verbose=3", "qeliconv: option '--verbose' doesn't allow an argument\n"},
  };
  write_file(dir + "/in", "x\n");
  for (auto& c : cases) {
    auto r = both(c.args);
    EXPECT_EQ(r.ours.status, 64) << c.args;
    EXPECT_EQ(r.system.status, 64) << c.args;
    EXPECT_EQ(r.ours.out, "") << c.args;
    EXPECT_EQ(r.ours.err, c.err + tail) << c.args;
  }
}

// What -c and --replace say and do, including a character cut off by the end of the input.
TEST(command_parsing, dropped_and_replaced_are_counted) {
  struct {
    const char* args;
    std::string in, out, err;
    int status;
  } cases[] = {
      {"-c -f latin1 -t ascii", "caf\xe9 cr\xe8me\n", "caf crme\n",
       "qeliconv: -: 2 characters dropped\n", 1},
      {"-f latin1 -t ascii//IGNORE", "caf\xe9\n", "caf\n", "qeliconv: -: 1 character dropped\n", 1},
      {"-c -f utf-8 -t latin1", "ab\xe2\x82", "ab", "qeliconv: -: 1 character dropped\n", 1},
      {"-c -f utf-16le -t latin1", std::string("a\0b", 3), "a",
       "qeliconv: -: 1 character dropped\n", 1},
      {"--replace -f utf-8 -t latin1", "ab\xe2\x82", "ab?", "qeliconv: 1 character replaced\n", 0},
      {"--replace=x -f utf-8 -t utf-7", "\xc3\xa9\xe2\x82", "+AOk-x",
       "qeliconv: 1 character replaced\n", 0},
      {"-cs -f utf-8 -t latin1", "ab\xe2\x82", "ab", "", 1},
  };
  for (auto& c : cases) {
    write_file(dir + "/in", c.in);
    auto r = run_in(dir, std::string("qeliconv ") + c.args + " <in");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // One line per input that lost characters, named as given.
  write_file(dir + "/a.txt", "\xe9t\xe9\n");
  write_file(dir + "/b.txt", "plain\n");
  auto r = run_in(dir, "qeliconv -c -f latin1 -t ascii a.txt b.txt - <a.txt");
  EXPECT_EQ(r.out, "t\nplain\nt\n");
  EXPECT_EQ(r.err, "qeliconv: a.txt: 2 characters dropped\nqeliconv: -: 2 characters dropped\n");
}

}  // namespace
