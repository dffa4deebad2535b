// SPDX-License-Identifier: MIT
// The iconv options of the qeliconv command: //IGNORE, //TRANSLIT, -s, --verbose,
// --replace, and the other names of the sets on its command line and in -l.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

// Each test hands the command a line of options and some bytes on standard input, then compares
// exit status, standard output and standard error with exact expected text. All the runs share one
// folder, and the helper rewrites the same input file there before each run, so runs have to
// follow one another.
const std::string dir = temp_folder("options");

// Runs `qeliconv ARGS` in `dir` with `input` on standard input.
run_result qeliconv(const std::string& args, const std::string& input) {
  // Replaces the previous call's input. The arguments are pasted in unquoted, so one string can
  // hold several options separated by spaces.
  write_file(dir + "/in", input);
  return run_in(dir, "qeliconv " + args + " <in");
}

TEST(command_options, replace_writes_text_counts_and_exits_0) {
  // Literals are split where a letter such as b would be read as another hex digit of the escape
  // before it. In the UTF-7 case, 00E9 20AC 00E9 is 48 bits, exactly the eight base64 characters
  // AOkgrADp in a single run.
  struct {
    const char* args;
    std::string in, out, err;
  } cases[] = {
      {"-f iso-8859-1 -t us-ascii --replace", "caf\xe9 cr\xe8me\n", "caf? cr?me\n",
       "qeliconv: 2 characters replaced\n"},
      // Invalid input too, each ill-formed sequence once; TEXT is UTF-8, written in TO.
      {"-f utf-8 -t iso-8859-1 --replace=\xc2\xab?\xc2\xbb",
       "a\xff"
       "b\xe2\x82z\n",
       "a\xab?\xbb"
       "b\xab?\xbbz\n",
       "qeliconv: 2 characters replaced\n"},
      {"-f iso-8859-1 -t us-ascii --replace=", "\xe9t\xe9\n", "t\n",
       "qeliconv: 2 characters replaced\n"},
      {"-f iso-8859-1 -t us-ascii --replace -s", "\xe9\n", "?\n", ""},
      {"-f iso-8859-1 -t us-ascii --replace", "\xe9\n", "?\n", "qeliconv: 1 character replaced\n"},
      // Through the target's encoder: the UTF-7 run goes on around the replacement.
      {"-f utf-8 -t utf-7 --replace=\xe2\x82\xac", "\xc3\xa9\xff\xc3\xa9", "+AOkgrADp-",
       "qeliconv: 1 character replaced\n"},
      // Takes precedence over -c.
      {"-c -f iso-8859-1 -t us-ascii --replace", "\xe9", "?", "qeliconv: 1 character replaced\n"},
  };
  for (auto& c : cases) {
    auto r = qeliconv(c.args, c.in);
    // A replaced character is not a failure, even where the input was invalid.
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

TEST(command_options, option_errors_are_said_at_startup) {
  struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"-f iso-8859-1 -t us-ascii --replace=\xe2\x82\xac",
       "qeliconv: the replacement \"\xe2\x82\xac\" cannot be written in us-ascii\n"},
      {"-t us-ascii --replace=\xff", "qeliconv: --replace: the text is not valid UTF-8\n"},
      {"-t us-ascii//BOGUS", "qeliconv: us-ascii//BOGUS: unknown suffix //BOGUS\n"},
      {"-f utf-8//IGNORE -t us-ascii", "qeliconv: utf-8//IGNORE: unknown suffix //IGNORE\n"},
  };
  for (auto& c : cases) {
    auto r = qeliconv(c.args, "caf\xe9\n");
    EXPECT_EQ(r.status, 1) << c.args;
    // The input starts with convertible text, so empty output shows that the command stopped
    // before converting anything.
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

TEST(command_options, ignore_suffix_is_dash_c) {
  for (const char* to : {"us-ascii//IGNORE", "US-ASCII//ignore", "ascii//IGNORE//"}) {
    auto r = qeliconv(std::string("-f iso-8859-1 -t ") + to, "caf\xe9 cr\xe8me\n");
    // Dropping characters gives status 1, whereas replacing them gives 0.
    EXPECT_EQ(r.status, 1) << to;
    EXPECT_EQ(r.out, "caf crme\n") << to;
    EXPECT_EQ(r.err, "qeliconv: -: 2 characters dropped\n") << to;
  }
  // Nothing after the slashes means no suffix, so the name works as if written alone.
  auto r = qeliconv("-f iso-8859-1 -t us-ascii//", "plain\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "plain\n");
}

TEST(command_options, silent_keeps_the_status_but_not_the_message) {
  auto r = qeliconv("-s -f iso-8859-1 -t us-ascii", "caf\xe9\n");
  EXPECT_EQ(r.status, 1);
  // Conversion stops at the first character the target lacks: the text before it is kept, the
  // newline after it is not written.
  EXPECT_EQ(r.out, "caf");
  EXPECT_EQ(r.err, "");
  // An unknown set is reported even when silent.
  r = qeliconv("--silent -f no-such-set", "x");
  EXPECT_EQ(r.err, "qeliconv: unsupported character set: no-such-set\n");
}

TEST(command_options, verbose_names_each_input) {
  // The stream is a temporary, so the file is flushed and closed before the command runs.
  std::ofstream(dir + "/a.txt") << "one\n";
  auto r = qeliconv("--verbose -f us-ascii -t iso-8859-1 a.txt - a.txt", "mid\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one\nmid\none\n");
  EXPECT_EQ(r.err, "a.txt:\n-:\na.txt:\n");
}

TEST(command_options, other_names_work_and_list_with_their_module) {
  auto r = qeliconv("-f LATIN1 -t csKOI8R --replace", "caf\xe9\n");
  EXPECT_EQ(r.out, "caf?\n");
  // These are the EBCDIC codes for Hello.
  r = qeliconv("-f EBCDIC-CP-US -t ISO_8859-1:1987", "\xc8\x85\x93\x93\x96");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello");
  r = qeliconv("-l", "");
  EXPECT_EQ(r.status, 0);
  // The newlines at both ends pin the whole line, so adding or reordering a name breaks this
  // check.
  EXPECT_NE(r.out.find("\nkoi8-r, csKOI8R, koi, KOI8R\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find(
          "\nutf-8, utf8, csUTF8, unicode-1-1-utf-8, unicode20utf8, x-unicode20utf8, ISO-IR-193, "
          "OSF05010001\n"),
      std::string::npos)
      << r.out;
}

}  // namespace
