// SPDX-License-Identifier: MIT
// QEL_ICONV_REPLACE: the replacement goes through the target's own encoder, whole or not at
// all, so stateful targets stay right and every output room gives the same bytes.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct outcome {
  std::string out;
  size_t replaced = 0, skipped = 0;
  int err = 0;  // errno of a failed call, 0 when all converted
};

// Converts `in` whole, with at most `room` bytes of output per call (0: all at once),
// draining between calls, then flushes.
outcome convert(const char* to, const char* from, const std::string& in,
                const std::vector<uint32_t>* replacement, size_t room = 0) {
  outcome o;
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    o.err = -1;
    return o;
  }
  if (replacement) qel_iconv_set_replacement(cd, replacement->data(), replacement->size());
  qel_iconv_status st{};
  char* ip = const_cast<char*>(in.data());
  size_t ileft = in.size();
  size_t size = room ? room : in.size() * 16 + 64;
  std::vector<char> buf(size);
  for (int calls = 0; calls < 100000; ++calls) {
    char* op = buf.data();
    size_t oleft = size;
    size_t r = ileft ? qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE, &st)
                     : qel_iconv(cd, nullptr, nullptr, &op, &oleft);
    int err = r == size_t(-1) ? errno : 0;
    o.out.append(buf.data(), size - oleft);
    if (err == E2BIG && oleft < size) continue;  // drained: room again
    if (err) {
      o.err = err;
      break;
    }
    if (ileft == 0 && r == 0 && oleft == size) break;  // flushed, nothing more
  }
  o.replaced = st.replaced;
  o.skipped = st.skipped;
  qel_iconv_close(cd);
  return o;
}

std::vector<uint32_t> values(std::initializer_list<uint32_t> v) { return v; }

struct replace_case {
  const char* what;
  const char* from;
  const char* to;
  std::string in;
  std::vector<uint32_t> replacement;
  std::string out;
  size_t replaced;
};

const replace_case cases[] = {
    {"a character the target lacks", "iso-8859-1", "us-ascii", "caf\xe9!", {'?'}, "caf?!", 1},
    {"invalid input, one per ill-formed sequence",
     "utf-8",
     "iso-8859-1",
     "a\xff"
     "b\xe2\x82"
     "c\xc3"
     "d",
     {'?'},
     "a?b?c?d",
     3},
    {"several characters", "iso-8859-1", "us-ascii", "\xe9\xe8", {'<', '>'}, "<><>", 2},
    {"nothing in its place", "iso-8859-1", "us-ascii", "a\xe9z", {}, "az", 1},
    {"an unmapped byte of a table set, to UTF-8",
     "us-ascii",
     "utf-8",
     "a\x80z",
     {0xFFFD},
     "a\xef\xbf\xbdz",
     1},
    {"a character EUC-CN lacks, by one it has",
     "utf-8",
     "gb2312",
     "\xe2\x82\xac",
     {0x4E2D},
     "\xd6\xd0",
     1},
    // Between two characters of a run: the run goes on, one base64 stretch for all three.
    {"inside a UTF-7 run", "utf-8", "utf-7", "\xc3\xa9\xff\xc3\xa9", {0x20AC}, "+AOkgrADp-", 1},
    // The replacement is written directly, which closes the run first.
    {"a UTF-7 run closed for it", "utf-8", "utf-7", "\xc3\xa9\xff", {'x'}, "+AOk-x", 1},
    // The first thing written is a replacement: the mark comes before it.
    {"the UCS-2 mark before a first replacement",
     "utf-8",
     "ucs-2",
     "\xff"
     "a",
     {'?'},
     std::string("\xfe\xff\0?\0a", 6),
     1},
    // Shifted in for the ASCII replacement, and out again for the next Chinese character.
    {"ISO 2022 shifts around it",
     "utf-8",
     "iso-2022-cn",
     "\xe4\xb8\xad\xff\xe6\x96\x87",
     {'a'},
     "\x1b$)A\x0eVP\x0f"
     "a\x0eND\x0f",
     1},
};

TEST(replace, writes_the_replacement_through_the_targets_encoder) {
  for (const replace_case& c : cases) {
    outcome o = convert(c.to, c.from, c.in, &c.replacement);
    EXPECT_EQ(o.err, 0) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.replaced, c.replaced) << c.what;
    EXPECT_EQ(o.skipped, 0u) << c.what;
  }
}

// A replacement that does not fit waits whole for the next call, with the target's state as
// it was: every room from one byte up gives the same bytes.
TEST(replace, every_output_room_gives_the_same_bytes) {
  for (const replace_case& c : cases) {
    for (size_t room = 1; room <= c.out.size() + 2; ++room) {
      outcome o = convert(c.to, c.from, c.in, &c.replacement, room);
      // Characters are never split: a room smaller than the largest unit cannot progress.
      if (o.err == E2BIG) continue;
      EXPECT_EQ(o.err, 0) << c.what << ", room " << room;
      EXPECT_EQ(o.out, c.out) << c.what << ", room " << room;
      EXPECT_EQ(o.replaced, c.replaced) << c.what << ", room " << room;
    }
  }
}

TEST(replace, the_default_is_a_question_mark) {
  outcome o = convert("us-ascii", "iso-8859-1", "\xe9", nullptr);
  EXPECT_EQ(o.out, "?");
  EXPECT_EQ(o.replaced, 1u);
}

TEST(replace, a_replacement_the_target_cannot_write_drops_and_counts) {
  qel_iconv_t cd = qel_iconv_open("us-ascii", "iso-8859-1");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  uint32_t euro = 0x20AC;
  EXPECT_EQ(qel_iconv_set_replacement(cd, &euro, 1), EILSEQ);
  std::string in = "a\xe9z", out(8, '\0');
  char* ip = in.data();
  size_t ileft = in.size();
  char* op = out.data();
  size_t oleft = out.size();
  qel_iconv_status st{};
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE, &st), 0u);
  EXPECT_EQ(out.substr(0, out.size() - oleft), "az");
  EXPECT_EQ(st.replaced, 0u);
  EXPECT_EQ(st.skipped, 1u);
  qel_iconv_close(cd);
}

TEST(replace, set_replacement_refuses_what_is_no_character) {
  qel_iconv_t cd = qel_iconv_open("utf-8", "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u})
    EXPECT_EQ(qel_iconv_set_replacement(cd, &bad, 1), EINVAL) << std::hex << bad;
  std::vector<uint32_t> many(65, 'x');
  EXPECT_EQ(qel_iconv_set_replacement(cd, many.data(), many.size()), EINVAL);
  EXPECT_EQ(qel_iconv_set_replacement(cd, many.data(), 64), 0);
  EXPECT_EQ(qel_iconv_set_replacement(nullptr, many.data(), 1), EINVAL);
  // Refused values leave the replacement as it was.
  uint32_t bad = 0xD800;
  qel_iconv_set_replacement(cd, &bad, 1);
  std::string in = "\xff", out(128, '\0');
  char* ip = in.data();
  size_t ileft = 1;
  char* op = out.data();
  size_t oleft = out.size();
  qel_iconv_status st{};
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE, &st), 0u);
  EXPECT_EQ(out.substr(0, out.size() - oleft), std::string(64, 'x'));
  qel_iconv_close(cd);
}

// A trial write at set time must not leave the target's state behind: the mark of UCS-2 is
// still written before the first character.
TEST(replace, setting_the_replacement_changes_no_state) {
  std::vector<uint32_t> r = values({0x20AC});
  outcome o = convert("ucs-2", "utf-8", "a", &r);
  EXPECT_EQ(o.out, std::string("\xfe\xff\0a", 4));
  o = convert("utf-7", "utf-8", "a", &r);
  EXPECT_EQ(o.out, "a");
}

}  // namespace

namespace {

// With QEL_ICONV_END_OF_INPUT the input is all there is: a character cut off at its end is
// replaced, or dropped by the skip flags, and without room for the replacement nothing moves.
TEST(replace, an_incomplete_character_at_the_end_of_all_input) {
  struct {
    const char* from;
    std::string in;
    unsigned flags;
    std::string out;
    size_t replaced, skipped;
  } cases[] = {
      {"utf-8", "ab\xe2\x82", QEL_ICONV_REPLACE, "ab?", 1, 0},
      {"utf-8", "ab\xe2\x82", QEL_ICONV_SKIP_INVALID, "ab", 0, 1},
      {"utf-16le", std::string("a\0b", 3), QEL_ICONV_REPLACE, "a?", 1, 0},
      {"iso-10646-ucs-4", std::string("\0\0\0a\0\0", 6), QEL_ICONV_SKIP_INVALID, "a", 0, 1},
  };
  for (auto& c : cases) {
    qel_iconv_t cd = qel_iconv_open("iso-8859-1", c.from);
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << c.from;
    char out[16];
    char* ip = const_cast<char*>(c.in.data());
    size_t ileft = c.in.size();
    char* op = out;
    size_t oleft = sizeof out;
    qel_iconv_status st{};
    EXPECT_EQ(qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, c.flags | QEL_ICONV_END_OF_INPUT, &st), 0u)
        << c.from;
    EXPECT_EQ(ileft, 0u) << c.from;
    EXPECT_EQ(std::string(out, op), c.out) << c.from;
    EXPECT_EQ(st.replaced, c.replaced) << c.from;
    EXPECT_EQ(st.skipped, c.skipped) << c.from;
    // Without END_OF_INPUT more may come: the cut character waits.
    ip = const_cast<char*>(c.in.data());
    ileft = c.in.size();
    op = out;
    oleft = sizeof out;
    qel_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, c.flags, &st), size_t(-1));
    EXPECT_EQ(errno, EINVAL) << c.from;
    qel_iconv_close(cd);
  }
  // No room for the replacement: E2BIG, the cut character still there.
  qel_iconv_t cd = qel_iconv_open("iso-8859-1", "utf-8");
  std::string in = "a\xc3";
  char out[1];
  char* ip = in.data();
  size_t ileft = in.size();
  char* op = out;
  size_t oleft = sizeof out;
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE | QEL_ICONV_END_OF_INPUT,
                         nullptr),
            size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(ileft, 1u);
  qel_iconv_close(cd);
}

}  // namespace
