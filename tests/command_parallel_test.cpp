// SPDX-License-Identifier: MIT
// A file converted in pieces on several threads gives the one-thread run's output, messages
// and status to the byte: errors just before, at and after the cuts, for every source that
// can be cut, with -c, --replace, //TRANSLIT and the escapes, byte-order marks read and
// written, a pipe and -o for output. A test knob makes the pieces a few bytes long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

const std::string dir = temp_folder("parallel");
constexpr int piece = 16;

const std::string knob =
    "QELICONV_TEST_PIECE_SIZE=" + std::to_string(piece) + " QELICONV_TEST_PIECE_LOG=pieces ";

// Runs `args` (options and input files) once on one thread and once in pieces on four,
// the output going `to` ("" standard output, "pipe" through cat, "file" with -o), and
// expects the same bytes, messages and status. Returns what the knob's log says: the number
// of pieces cut, "restarted" after it when the file went in one go after all, "" when it
// was not cut.
std::string same_as_one_thread(const std::string& args, const std::string& to = "") {
  auto line = [&](const std::string& tag, const std::string& env, const std::string& threads) {
    std::string cmd = env + "qeliconv " + threads + " " + args;
    if (to == "file") return cmd + " -o " + tag + ".out 2>" + tag + ".err; echo $? >" + tag + ".rc";
    std::string sink = to == "pipe" ? " | cat >" + tag + ".out" : " >" + tag + ".out";
    return "{ " + cmd + " 2>" + tag + ".err; echo $? >" + tag + ".rc; }" + sink;
  };
  auto r = run_in(dir, "rm -f pieces; " + line("seq", "", "--parallel=1") + "; " +
                           line("par", knob, "--parallel=4"));
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* part : {".out", ".err", ".rc"})
    EXPECT_EQ(slurp(dir + "/par" + part), slurp(dir + "/seq" + part)) << args << ": " << part;
  std::string log = slurp(dir + "/pieces");
  return log.empty() ? log : log.substr(0, log.size() - 1);
}

// The text `utf8` in `charset`, by the command itself (one thread, no errors).
std::string encoded(const std::string& charset, const std::string& utf8) {
  write_file(dir + "/src.txt", utf8);
  auto r = run_in(dir, "qeliconv -t " + charset + " src.txt");
  EXPECT_EQ(r.status, 0) << charset << ": " << r.err;
  return r.out;
}

struct family {
  const char* charset;
  const char* text;              // UTF-8, each line several times over
  std::vector<std::string> bad;  // invalid sequences, put in the text at each place
  size_t unit;                   // the places: every `unit` bytes
};

const family families[] = {
    {"cp1252", "caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 \xe2\x82\xac\n", {"\x81"}, 1},
    {"koi8-r", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ab\n", {}, 1},
    {"utf-8",
     "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 z\n",
     {"\xff", "\xe2\x82", "\x80", "\xf0\x9f\x98", "\xed\xa0\x80"},
     1},
    {"utf-16le",
     "a\xc3\xa9\xf0\x9f\x98\x80z\xef\xbb\xbf\n",
     {std::string("\x00\xd8", 2), std::string("\x00\xdc", 2)},
     2},
    {"utf-16", "a\xc3\xa9\xf0\x9f\x98\x80z\xef\xbb\xbf\n", {std::string("\x00\xdc", 2)}, 2},
    {"ucs-2be", "a\xc3\xa9\xe2\x82\xacz\n", {std::string("\xd8\x00", 2)}, 2},
    {"utf-32", "a\xc3\xa9\xf0\x9f\x98\x80z\xef\xbb\xbf\n", {std::string("\x00\x00\x11\x00", 4)}, 4},
    {"ucs-4le", "a\xc3\xa9\xf0\x9f\x98\x80z\n", {std::string("\x00\x00\x00\x80", 4)}, 4},
    {"euc-jp", "\xe6\x97\xa5\xe6\x9c\xac a\xef\xbd\xb1\n", {"\xa4", "\x8f\xa1", "\x8e"}, 1},
    {"gb2312", "\xe4\xb8\xad\xe6\x96\x87 ab\n", {"\xb0", "\xa1\x41"}, 1},
    {"shift_jis", "\xe6\x97\xa5\xe6\x9c\xac a\xef\xbd\xb1\n", {"\x81\x20", "\xa0", "\x85\x40"}, 1},
    {"cp932", "\xe6\x97\xa5\xe2\x91\xa0 a\n", {"\x81", "\x81\x0a"}, 1},
    {"big5", "\xe4\xb8\xad\xe6\x96\x87 ab\n", {"\x80", "\xa1\x30"}, 1},
    {"euc-kr", "\xed\x95\x9c\xea\xb8\x80 ab\n", {"\xc9", "\xa1\x20"}, 1},
    {"gbk", "\xe4\xb8\xad\xe6\x96\x87 a1\n", {"\xff", "\x81\x30"}, 1},
    {"cp936", "\xe4\xb8\xad\xe2\x82\xac a\n", {"\xff", "\x81\x30"}, 1},
    {"johab", "\xed\x95\x9c\xea\xb8\x80 a\xe2\x82\xa9\n", {"\xd4", "\x84\x31"}, 1},
    {"big5-hkscs", "\xc3\x8a\xcc\x84\xe4\xb8\xad a\n", {"\xff", "\x88"}, 1},
    {"gb18030", "\xe4\xb8\xad\xf0\x9f\x98\x80 a1\n", {"\x81\x30\x81", "\x81\x30\x81\x41"}, 1},
};

std::string repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

class cuts : public testing::TestWithParam<family> {};

// Each invalid sequence at every place of the first two pieces, stopping, dropped (-c) and
// replaced; the cuts follow the text, so the places fall before, at and after them.
TEST_P(cuts, errors_before_at_and_after_them) {
  {
    const family& f = GetParam();
    std::string text = encoded(f.charset, repeat(f.text, 12));
    std::string from = std::string("-f ") + f.charset + " ";
    write_file(dir + "/in.txt", text);
    EXPECT_GT(std::atoi(same_as_one_thread(from + "in.txt").c_str()), 4);
    for (const std::string& bad : f.bad) {
      for (size_t at = 0; at <= 2 * piece + 8 && at <= text.size(); at += f.unit) {
        std::string with = text.substr(0, at) + bad + text.substr(at);
        write_file(dir + "/in.txt", with);
        same_as_one_thread(from + "in.txt");
        if (at / f.unit % 2 == 0) same_as_one_thread(from + "-c in.txt");
        if (at / f.unit % 3 == 1) same_as_one_thread(from + "--replace=\xc2\xbf in.txt");
      }
      // At the very end: incomplete or invalid there.
      write_file(dir + "/in.txt", text + bad);
      same_as_one_thread(from + "in.txt");
      same_as_one_thread(from + "-c in.txt");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(parallel, cuts, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<family>& p) {
                           std::string name = p.param.charset;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Characters the target lacks, around the cuts, with each way of writing them.
TEST(parallel, characters_the_target_lacks) {
  std::string text = repeat("\xd0\xbf\xd1\x80\xd0\xb8 abc\n", 10);
  for (size_t at = 0; at <= 3 * piece; ++at) {
    std::string with = text.substr(0, at) + "\xe2\x82\xac" + text.substr(at);
    if (at < text.size() && (text[at] & 0xC0) == 0x80) continue;  // inside a character
    write_file(dir + "/in.txt", with);
    same_as_one_thread("-t koi8-r in.txt");
    same_as_one_thread("-t latin1//TRANSLIT --verbose in.txt");
    same_as_one_thread("-t ascii --unicode-subst='<U+%04X>' in.txt");
    same_as_one_thread("-t latin1 --replace in.txt");
  }
  write_file(dir + "/in.txt", repeat("caf\xe9 \x81\x8d na\xefve\n", 8));
  same_as_one_thread("-f cp1252 --byte-subst='<%02X>' in.txt");
  same_as_one_thread("-f cp1252 -t ascii//TRANSLIT -c in.txt");
}

// A mark read by the first piece sets the order of the rest, and a U+FEFF at a cut is a
// character; a mark written goes once before the first character, also when the first piece
// has none (then the file is converted in one go).
TEST(parallel, byte_order_marks) {
  std::string text = repeat(
      "ab\xef\xbb\xbf\xf0\x9f\x98\x80"
      "cd\n",
      10);
  write_file(dir + "/in.txt", encoded("utf-16be", text));
  same_as_one_thread("-f utf-16 in.txt");  // no mark: the default order
  write_file(dir + "/in.txt", "\xfe\xff" + encoded("utf-16be", text));
  same_as_one_thread("-f utf-16 in.txt");
  same_as_one_thread("-f utf-16 -t utf-32 in.txt");
  write_file(dir + "/in.txt", "\xef\xbb\xbf" + text);
  same_as_one_thread("--remove-signature in.txt");
  same_as_one_thread("-t utf-16 in.txt");
  same_as_one_thread("-t ucs-2-marked -c in.txt");
  same_as_one_thread("-t utf-16le --add-signature in.txt");
  // Nothing to write in the first pieces but invalid bytes.
  write_file(dir + "/in.txt", std::string(3 * piece, '\x81') + repeat("caf\xe9\n", 10));
  EXPECT_NE(same_as_one_thread("-f cp1252 -t utf-16 -c in.txt").find("restarted"),
            std::string::npos);
  same_as_one_thread("-f cp1252 -t utf-8 --add-signature -c in.txt");
  same_as_one_thread("-f cp1252 -t utf-32 --replace= in.txt");
  same_as_one_thread("-f cp1252 -t utf-32 --byte-subst=%d in.txt");
}

// The first piece's output goes out in parts while it is converted; however the threads
// meet, it is written once and the mark with it.
TEST(parallel, the_first_piece_written_once) {
  write_file(dir + "/in.txt", repeat("caf\xe9 abc\n", 30));
  auto r = run_in(dir,
                  "qeliconv -f latin1 -t utf-32 in.txt >seq.out; bad=0; "
                  "for i in $(seq 40); do " +
                      knob +
                      "qeliconv --parallel=4 -f latin1 -t utf-32 in.txt >par.out; "
                      "cmp -s par.out seq.out || bad=$((bad + 1)); done; echo $bad");
  EXPECT_EQ(r.out, "0\n") << "runs of 40 that differ";
}

// The output through a pipe and into -o, with an error in a later piece; several inputs,
// each its own text; a source with state is converted in one go.
TEST(parallel, outputs_and_inputs) {
  std::string text = repeat("caf\xc3\xa9 abc\n", 12);
  write_file(dir + "/in.txt", text.substr(0, 70) + "\xff" + text.substr(70));
  write_file(dir + "/good.txt", text);
  for (const char* to : {"pipe", "file"}) {
    same_as_one_thread("-t latin1 good.txt", to);
    same_as_one_thread("-t latin1 in.txt", to);
    same_as_one_thread("-t latin1 -c good.txt in.txt good.txt", to);
  }
  same_as_one_thread("-t utf-16 good.txt good.txt");
  same_as_one_thread("-f utf-8 -t utf-16 - <good.txt");
  write_file(dir + "/in.txt", encoded("utf-7", text));
  EXPECT_EQ(same_as_one_thread("-f utf-7 in.txt"), "");
  EXPECT_EQ(same_as_one_thread("-t iso-2022-jp good.txt"), "");
}

TEST(parallel, parallel_option) {
  write_file(dir + "/good.txt", repeat("abc\n", 40));
  auto r = run_in(dir, "qeliconv --parallel=0 good.txt");
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err,
            "qeliconv: --parallel: '0' is not a number from 1 to 1024\n"
            "Try 'qeliconv --help' or 'qeliconv --usage' for more information.\n");
  r = run_in(dir, "qeliconv --parallel=x good.txt");
  EXPECT_EQ(r.status, 64);
  // One thread never cuts.
  r = run_in(dir,
             "rm -f pieces; " + knob + "qeliconv --parallel=1 good.txt >/dev/null; cat pieces");
  EXPECT_EQ(r.out, "");
  r = run_in(dir,
             "rm -f pieces; " + knob + "qeliconv --parallel=3 good.txt >/dev/null; cat pieces");
  EXPECT_EQ(r.out, "10\n");
}

}  // namespace
