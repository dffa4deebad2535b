// SPDX-License-Identifier: MIT
// Byte-order marks as options: QEL_ICONV_OPT_REMOVE_SIGNATURE drops a U+FEFF that starts a
// text, QEL_ICONV_OPT_ADD_SIGNATURE writes the target's mark before the text's first
// character; through the library and the command.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/scheme_replay.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::show;

struct result {
  int err;  // of the last call: 0, EINVAL, EILSEQ, E2BIG
  std::string out;
};

// Converts the pieces one call each (EINVAL keeps the rest for the next piece), then flushes.
result run(const char* to, const char* from, unsigned options, std::vector<std::string> pieces,
           size_t room = 256) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from << " to " << to;
  EXPECT_EQ(qel_iconv_set_options(cd, options), 0);
  result r{0, ""};
  std::string pending;
  for (const std::string& piece : pieces) {
    pending += piece;
    std::string buf(room, '\0');
    char* ip = pending.data();
    size_t il = pending.size();
    char* op = buf.data();
    size_t ol = buf.size();
    r.err = qel_iconv(cd, &ip, &il, &op, &ol) == size_t(-1) ? errno : 0;
    r.out.append(buf.data(), buf.size() - ol);
    pending.erase(0, pending.size() - il);
    if (r.err && r.err != EINVAL) break;
  }
  std::string buf(16, '\0');
  char* op = buf.data();
  size_t ol = buf.size();
  if (!r.err) qel_iconv(cd, nullptr, nullptr, &op, &ol);
  r.out.append(buf.data(), buf.size() - ol);
  qel_iconv_close(cd);
  return r;
}

constexpr unsigned remove_mark = QEL_ICONV_OPT_REMOVE_SIGNATURE;
constexpr unsigned add_mark = QEL_ICONV_OPT_ADD_SIGNATURE;

TEST(signature, remove_drops_one_leading_mark) {
  struct row {
    const char* from;
    const char* to;
    std::vector<std::string> in;
    std::string out;
  } rows[] = {
      {"utf-8",
       "iso-8859-1",
       {"\xEF\xBB\xBF"
        "caf\xC3\xA9"},
       "caf\xE9"},
      {"utf-8",
       "iso-8859-1",
       {"\xEF", "\xBB",
        "\xBF"
        "a"},
       "a"},  // a mark cut across calls
      {"utf-8",
       "utf-8",
       {"\xEF\xBB\xBF\xEF\xBB\xBF"
        "a"},
       "\xEF\xBB\xBF"
       "a"},  // only one
      {"utf-8", "utf-8", {"a\xEF\xBB\xBF"}, "a\xEF\xBB\xBF"},
      {"utf-16le",
       "utf-8",
       {std::string("\xFF\xFE"
                    "a\0",
                    4)},
       "a"},
      {"utf-32be", "utf-8", {std::string("\0\0\xFE\xFF\0\0\0a", 8)}, "a"},
      // utf-16 reads its mark itself; a U+FEFF after it is the text's first character.
      {"utf-16",
       "utf-8",
       {std::string("\xFF\xFE\xFF\xFE"
                    "a\0",
                    6)},
       "\xEF\xBB\xBF"
       "a"},
      {"utf-8", "utf-8", {""}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " " + show(r.in[0]));
    result got = run(r.to, r.from, remove_mark, r.in);
    EXPECT_EQ(got.err, 0);
    EXPECT_EQ(show(got.out), show(r.out));
  }
  // Without the option the mark is a character like any other.
  EXPECT_EQ(run("iso-8859-1", "utf-8", 0,
                {"\xEF\xBB\xBF"
                 "a"})
                .err,
            EILSEQ);
}

TEST(signature, add_writes_the_targets_mark_before_the_first_character) {
  struct row {
    const char* to;
    std::string in, out;
  } rows[] = {
      {"utf-8", "a",
       "\xEF\xBB\xBF"
       "a"},
      {"utf-16le", "a",
       std::string("\xFF\xFE"
                   "a\0",
                   4)},
      {"utf-16be", "a", std::string("\xFE\xFF\0a", 4)},
      {"utf-32le", "a", std::string("\xFF\xFE\0\0a\0\0\0", 8)},
      {"ucs-2le", "a",
       std::string("\xFF\xFE"
                   "a\0",
                   4)},
      {"utf-7", "a", "+/v8-a"},
      {"utf-16", "a",
       std::string("\xFF\xFE"
                   "a\0",
                   4)},  // its own mark, once
      {"utf-32", "a",
       std::string("\xFF\xFE\0\0"
                   "a\0\0\0",
                   8)},
      {"iso-10646-ucs-4", "a", std::string("\0\0\xFE\xFF\0\0\0a", 8)},
      {"iso-10646-ucs-2", "a", std::string("\xFE\xFF\0a", 4)},
      // ucs-2-marked writes its own mark too, in the machine's order, once.
      {"ucs-2-marked", "a",
       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? std::string("\xFF\xFE"
                                                               "a\0",
                                                               4)
                                                 : std::string("\xFE\xFF\0a", 4)},
      {"iso-8859-1", "a", "a"},  // no mark to write
      {"utf-8", "", ""},         // no character, no mark
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.to);
    result got = run(r.to, "utf-8", add_mark, {r.in});
    EXPECT_EQ(got.err, 0);
    EXPECT_EQ(show(got.out), show(r.out));
  }
  // A text of state alone has no character: no mark.
  EXPECT_EQ(show(run("utf-8", "utf-16", add_mark, {"\xFF\xFE"}).out), show(""));
  // Both: the source's mark gives way to the target's.
  EXPECT_EQ(show(run("utf-16le", "utf-8", add_mark | remove_mark,
                     {"\xEF\xBB\xBF"
                      "a"})
                     .out),
            show(std::string("\xFF\xFE"
                             "a\0",
                             4)));
}

TEST(signature, once_per_text_and_room_for_the_mark) {
  qel_iconv_t cd = qel_iconv_open("utf-8", "utf-16le");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  ASSERT_EQ(qel_iconv_set_options(cd, add_mark | remove_mark), 0);
  EXPECT_EQ(qel_iconv_get_options(cd), add_mark | remove_mark);
  EXPECT_EQ(qel_iconv_set_options(cd, 1u << 20), EINVAL);
  std::string in(
      "\xFF\xFE"
      "a\0",
      4),
      out(8, '\0');
  for (int text = 0; text < 2; ++text) {
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = 2;  // too little for the mark: nothing read, nothing written
    EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(il, in.size());
    EXPECT_EQ(ol, 2u);
    ol = 8;
    EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(show(out.substr(0, 8 - ol)), show("\xEF\xBB\xBF"
                                                "a"));
    qel_iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a new text
  }
  qel_iconv_close(cd);
}

// The command's options, on files with and without a mark and on empty files; each input
// is a text of its own.
TEST(signature, command_options) {
  using namespace qel::test;
  const std::string dir = temp_folder("signature");
  write_file(dir + "/marked",
             "\xEF\xBB\xBF"
             "caf\xC3\xA9\n");
  write_file(dir + "/plain", "caf\xC3\xA9\n");
  write_file(dir + "/empty", "");
  struct row {
    std::string line, out;
  } rows[] = {
      {"qeliconv --remove-signature -f utf-8 -t iso-8859-1 marked plain", "caf\xE9\ncaf\xE9\n"},
      {"qeliconv --remove-signature -t utf-8 empty marked", "caf\xC3\xA9\n"},
      {"qeliconv --add-signature -t utf-16le plain empty", std::string("\xFF\xFE"
                                                                       "c\0a\0f\0\xE9\0\n\0",
                                                                       12)},
      {"qeliconv --add-signature --remove-signature -t utf-8 marked",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\n"},
      {"qeliconv --add-signature -t utf-8 empty", ""},
      {"qeliconv --add-sig -t utf-8 plain",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\n"},  // a prefix
  };
  for (const row& r : rows) {
    auto got = run_in(dir, r.line);
    EXPECT_EQ(got.status, 0) << r.line << ": " << got.err;
    EXPECT_EQ(show(got.out), show(r.out)) << r.line;
  }
  // Without the option, the mark of `marked` is a character latin1 lacks.
  auto got = run_in(dir, "qeliconv -f utf-8 -t iso-8859-1 marked");
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("U+FEFF at byte 0"), std::string::npos) << got.err;
}

}  // namespace
