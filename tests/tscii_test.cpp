// SPDX-License-Identifier: MIT
// tscii against the system iconv (iconv(3) in this process) and the C library's charmap read
// here: every line of the charmap both ways, every byte, byte pair and triple after a prefix
// byte read, every BMP value and pair of Tamil values written, random Tamil text both ways,
// whole and a byte at a time; then what is held at the end of the input, the output's room
// and the fallbacks.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/libc_iconv.hpp"

namespace {

// What a conversion gave: the output, how it stopped (0, or the errno) and where.
struct outcome {
  std::string out;
  int err = 0;
  size_t at = 0;
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  os << '"';
  for (unsigned char c : o.out)
    os << "\\x"
       << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return os << "\" err " << o.err << " at " << o.at;
}

using conv_fn = size_t (*)(void*, char**, size_t*, char**, size_t*);

// Converts `in` in one call, or `step` > 0 bytes more a call, then flushes (after an error
// too: both give out what they hold before the error).
outcome run(conv_fn conv, void* cd, const std::string& in, size_t step = 0) {
  conv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string buf(in.size() * 8 + 64, '\0');
  char* op = buf.data();
  size_t ol = buf.size();
  outcome o;
  size_t pos = 0, fed = 0;
  while (pos < in.size()) {
    fed = step ? std::min(fed + step, in.size()) : in.size();
    char* ip = const_cast<char*>(in.data()) + pos;
    size_t il = fed - pos;
    size_t r = conv(cd, &ip, &il, &op, &ol);
    pos = fed - il;
    if (r == size_t(-1) && (errno != EINVAL || fed == in.size())) {
      o.err = errno;
      break;
    }
  }
  o.at = pos;
  conv(cd, nullptr, nullptr, &op, &ol);
  o.out.assign(buf.data(), op);
  return o;
}

size_t ours(void* cd, char** in, size_t* inleft, char** out, size_t* outleft) {
  return qel_iconv(static_cast<qel_iconv_t>(cd), in, inleft, out, outleft);
}

std::string be32(const std::vector<uint32_t>& values) {
  std::string s;
  for (uint32_t u : values) s += {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  return s;
}

// The system's TSCII and ours, both ways, through UCS-4BE.
struct sides {
  qel::test::libc_iconv sys;
  void* sys_dec = reinterpret_cast<void*>(-1);
  void* sys_enc = reinterpret_cast<void*>(-1);
  qel_iconv_t dec = qel_iconv_open("ucs-4be", "tscii");
  qel_iconv_t enc = qel_iconv_open("tscii", "ucs-4be");
  sides() {
    if (sys.open) {
      sys_dec = sys.open("UCS-4BE", "TSCII");
      sys_enc = sys.open("TSCII", "UCS-4BE");
    }
  }
  bool have_system() const {
    return sys_dec != reinterpret_cast<void*>(-1) && sys_enc != reinterpret_cast<void*>(-1);
  }
  ~sides() {
    for (void* cd : {sys_dec, sys_enc})
      if (cd != reinterpret_cast<void*>(-1)) sys.close(cd);
    qel_iconv_close(dec);
    qel_iconv_close(enc);
  }
  outcome theirs_read(const std::string& in, size_t step = 0) {
    return run(sys.conv, sys_dec, in, step);
  }
  outcome mine_read(const std::string& in, size_t step = 0) { return run(ours, dec, in, step); }
  outcome theirs_write(const std::string& in, size_t step = 0) {
    return run(sys.conv, sys_enc, in, step);
  }
  outcome mine_write(const std::string& in, size_t step = 0) { return run(ours, enc, in, step); }
};

#define NEED_SYSTEM(s) \
  if (!(s).have_system()) GTEST_SKIP() << "the system iconv has no TSCII"

// Compares one reading, counting the differences and reporting the first few.
void same_reading(sides& s, const std::string& in, int& differ, size_t step = 0) {
  outcome theirs = s.theirs_read(in, step), mine = s.mine_read(in, step);
  if (theirs == mine || ++differ > 10) return;
  ADD_FAILURE() << "tscii reads " << outcome{in} << " (" << step << " a call) as " << mine
                << ", the system as " << theirs;
}

void same_writing(sides& s, const std::vector<uint32_t>& values, int& differ, size_t step = 0) {
  const std::string in = be32(values);
  outcome theirs = s.theirs_write(in, step), mine = s.mine_write(in, step);
  if (theirs == mine || ++differ > 10) return;
  ADD_FAILURE() << "tscii writes " << outcome{in} << " (" << step << " a call) as " << mine
                << ", the system as " << theirs;
}

struct charmap_line {
  std::string bytes;
  std::vector<uint32_t> values;
};

// The lines of the C library's charmap, read here rather than through the generator.
std::vector<charmap_line> charmap() {
  std::vector<charmap_line> lines;
  FILE* p = popen("gzip -dc /usr/share/i18n/charmaps/TSCII.gz 2>/dev/null", "r");
  if (!p) return lines;
  char text[512];
  bool inside = false;
  while (fgets(text, sizeof text, p)) {
    if (std::strncmp(text, "CHARMAP", 7) == 0) inside = true;
    if (std::strncmp(text, "END CHARMAP", 11) == 0) break;
    if (!inside || text[0] != '<') continue;
    charmap_line l;
    const char* c = text;
    unsigned v, b;
    int n;
    while (std::sscanf(c, "<U%X>%n", &v, &n) == 1) {
      l.values.push_back(v);
      c += n;
    }
    while (*c == ' ' || *c == '\t') ++c;
    while (std::sscanf(c, "/x%2x%n", &b, &n) == 1) {
      l.bytes += char(b);
      c += n;
    }
    if (!l.values.empty() && !l.bytes.empty()) lines.push_back(l);
  }
  pclose(p);
  return lines;
}

TEST(tscii, every_charmap_line_reads_and_writes_as_the_charmap_and_the_system_have_it) {
  const std::vector<charmap_line> lines = charmap();
  if (lines.empty()) GTEST_SKIP() << "no charmap TSCII";
  EXPECT_EQ(lines.size(), 372u);
  sides s;
  int differ = 0;
  for (const charmap_line& l : lines) {
    const outcome want_read{be32(l.values), 0, l.bytes.size()};
    const outcome want_write{l.bytes, 0, l.values.size() * 4};
    EXPECT_EQ(s.mine_read(l.bytes), want_read) << outcome{l.bytes};
    EXPECT_EQ(s.mine_write(be32(l.values)), want_write) << outcome{l.bytes};
    if (!s.have_system()) continue;
    same_reading(s, l.bytes, differ);
    same_writing(s, l.values, differ);
  }
  EXPECT_EQ(differ, 0);
}

// Every byte, every two bytes, and every two bytes after a vowel sign that comes before its
// consonant (0xA6, 0xA7, 0xA8) or a consonant whose virama the next byte may replace.
TEST(tscii, every_byte_pair_and_triple_after_a_prefix_reads_as_the_system_reads_it) {
  sides s;
  NEED_SYSTEM(s);
  int differ = 0;
  for (unsigned a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b) {
      std::string in(1, char(a));
      if (b >= 0) in += char(b);
      same_reading(s, in, differ);
    }
  for (unsigned a : {0xA6u, 0xA7u, 0xA8u, 0x8Au, 0x8Bu})
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned c = 0; c < 256; ++c) same_reading(s, {char(a), char(b), char(c)}, differ);
  EXPECT_EQ(differ, 0);
}

TEST(tscii, every_bmp_value_and_every_two_tamil_values_are_written_as_the_system_writes_them) {
  sides s;
  NEED_SYSTEM(s);
  int differ = 0;
  for (uint32_t u = 0; u < 0x10010; ++u)
    if (u < 0xD800 || u >= 0xE000) same_writing(s, {u}, differ);
  for (uint32_t a = 0x0B80; a < 0x0C00; ++a)
    for (uint32_t b = 0x0B80; b < 0x0C00; ++b) same_writing(s, {a, b}, differ);
  EXPECT_EQ(differ, 0);
}

// What the writer holds for a longer line (U+0B95 U+0BCD for 0x87, U+0BB8 U+0BCD U+0BB0 for
// 0x82), then every Tamil value, then none or every Tamil value again: where the longer line
// does not come, the system writes the held characters as at the end of a text and takes the
// next afresh (0x8A 0xC3 0xA4 for U+0BB8 U+0BCD U+0BB0 U+0BC1, not 0x8A and the line of ru).
TEST(tscii, what_the_writer_holds_for_a_longer_line_is_written_as_the_system_writes_it) {
  const std::vector<charmap_line> lines = charmap();
  sides s;
  NEED_SYSTEM(s);
  if (lines.empty()) GTEST_SKIP() << "no charmap TSCII";
  std::set<std::vector<uint32_t>> held;
  for (const charmap_line& l : lines)
    for (size_t k = 2; k < l.values.size(); ++k)
      held.insert(std::vector<uint32_t>(l.values.begin(), l.values.begin() + k));
  EXPECT_EQ(held.size(), 4u);
  std::vector<uint32_t> next = {0x41, 0x4E00};
  for (uint32_t u = 0x0B80; u < 0x0C00; ++u) next.push_back(u);
  int differ = 0;
  for (const std::vector<uint32_t>& h : held)
    for (uint32_t x : next) {
      std::vector<uint32_t> text = h;
      text.push_back(x);
      same_writing(s, text, differ);
      text.push_back(0);
      for (uint32_t y : next) {
        text.back() = y;
        same_writing(s, text, differ);
      }
    }
  EXPECT_EQ(differ, 0);
}

// Random strings of the charmap's bytes and of its values (and a few others), both ways,
// whole, a byte (or a value) at a time and three at a time.
TEST(tscii, random_tamil_reads_and_writes_as_with_the_system_whole_and_in_pieces) {
  const std::vector<charmap_line> lines = charmap();
  sides s;
  NEED_SYSTEM(s);
  if (lines.empty()) GTEST_SKIP() << "no charmap TSCII";
  std::vector<unsigned char> bytes = {0xA0, 0xAD, 0xFF, 0x0A};
  std::vector<uint32_t> values = {0x0B87, 0x200C, 0x4E00, 0x0A};
  for (const charmap_line& l : lines) {
    if (uint8_t(l.bytes[0]) >= 0x80) bytes.insert(bytes.end(), l.bytes.begin(), l.bytes.end());
    for (uint32_t v : l.values)
      if (v >= 0x80) values.push_back(v);
  }
  std::mt19937 rng(29);
  int differ = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string in;
    std::vector<uint32_t> text;
    for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; --n) {
      in += char(bytes[rng() % bytes.size()]);
      text.push_back(values[rng() % values.size()]);
    }
    for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
      same_reading(s, in, differ, step);
      same_writing(s, text, differ, step * 4);
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(tscii, tamil_prose_goes_both_ways_as_with_the_system) {
  qel::test::libc_iconv sys;
  void* to_theirs = sys.open ? sys.open("TSCII", "UTF-8") : reinterpret_cast<void*>(-1);
  if (to_theirs == reinterpret_cast<void*>(-1)) GTEST_SKIP() << "the system iconv has no TSCII";
  void* from_theirs = sys.open("UTF-8", "TSCII");
  qel_iconv_t to_mine = qel_iconv_open("tscii", "utf-8");
  qel_iconv_t from_mine = qel_iconv_open("utf-8", "tscii");
  const std::string text =
      "தமிழ் மொழி இந்தியாவின் தமிழ்நாடு, புதுச்சேரி, இலங்கை, சிங்கப்பூர் ஆகிய இடங்களில் "
      "பேசப்படுகிறது. கொக்கு, கோபம், கௌரவம், கை, ஸ்ரீ, க்ஷேத்திரம், ஜுரம், ஹோட்டல், "
      "ஔவையார் எழுதிய ஆத்திசூடி: அறம் செய விரும்பு; ஆறுவது சினம். 1998-ல் 'TSCII' \"1.7\".\n";
  outcome bytes = run(sys.conv, to_theirs, text);
  ASSERT_EQ(bytes.err, 0) << "the system cannot write the text";
  for (size_t step : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
    EXPECT_EQ(run(ours, to_mine, text, step), bytes) << "written " << step << " bytes a call";
    outcome back = run(ours, from_mine, bytes.out, step);
    EXPECT_EQ(back, run(sys.conv, from_theirs, bytes.out, step)) << "read " << step << " a call";
    EXPECT_EQ(back.out, text) << "read " << step << " a call";
  }
  sys.close(to_theirs);
  sys.close(from_theirs);
  qel_iconv_close(to_mine);
  qel_iconv_close(from_mine);
}

// One qel_iconv_ex call over `in` with `room` bytes of output, then (unless it failed) the
// flush under the same flags.
struct two_calls {
  outcome call;
  outcome flush;
};

two_calls convert(const char* to, const char* from, const std::string& in, unsigned flags = 0,
                  size_t room = 64) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string buf(room, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  two_calls r;
  if (qel_iconv_ex(cd, &ip, &il, &op, &ol, flags, nullptr) == size_t(-1)) r.call.err = errno;
  r.call.at = in.size() - il;
  r.call.out.assign(buf.data(), op);
  if (!r.call.err) {
    char* start = op;
    if (qel_iconv_ex(cd, nullptr, nullptr, &op, &ol, flags, nullptr) == size_t(-1))
      r.flush.err = errno;
    r.flush.out.assign(start, op);
  }
  qel_iconv_close(cd);
  return r;
}

// What the reader holds at the end of the input comes out at the flush, or at the end of the
// input under QEL_ICONV_END_OF_INPUT; what is certain comes at once. Never "incomplete".
TEST(tscii, the_reader_gives_held_characters_at_the_end_of_the_text) {
  const unsigned end = QEL_ICONV_END_OF_INPUT;
  struct row {
    std::string in;
    unsigned flags;
    outcome call, flush;
  } rows[] = {
      // ka with the vowel sign e before it: ka at once, the sign when nothing follows.
      {"\xA6\xB8", 0, {"க", 0, 2}, {"ெ"}},
      {"\xA6\xB8", end, {"கெ", 0, 2}, {""}},
      {"\xA6\xB8\xA1", 0, {"கொ", 0, 3}, {""}},
      // The sign alone, and sa with its virama, which a u sign after it replaces.
      {"\xA6", 0, {"", 0, 1}, {"ெ"}},
      {"\x8A", 0, {"ஸ", 0, 1}, {"்"}},
      {"\x8A\xA4", 0, {"ஸு", 0, 2}, {""}},
      // A byte of four characters is given whole; 0xAD is i, which the charmap lacks.
      {"\x82", 0, {"ஸ்ரீ", 0, 1}, {""}},
      {"\xAD", 0, {"இ", 0, 1}, {""}},
      // An invalid byte: what is held comes out before the error, which points at it.
      {"\xA6\xB8\xFF", 0, {"கெ", EILSEQ, 2}, {}},
      {"\xA6\xB8\xA0"
       "a",
       QEL_ICONV_SKIP_INVALID | end,
       {"கெa", 0, 4},
       {""}},
      {"\xA6\xB8\xFF", QEL_ICONV_REPLACE | end, {"கெ?", 0, 3}, {""}},
  };
  for (const row& r : rows) {
    two_calls got = convert("utf-8", "tscii", r.in, r.flags);
    EXPECT_EQ(got.call, r.call) << outcome{r.in} << " flags " << r.flags;
    EXPECT_EQ(got.flush.out, r.flush.out) << outcome{r.in} << " flags " << r.flags;
    EXPECT_EQ(got.flush.err, r.flush.err) << outcome{r.in} << " flags " << r.flags;
  }
}

// A held character the output has no room for stays held; one the target cannot write is the
// flush's error, and meets the flush's flags.
TEST(tscii, a_held_character_waits_for_room_and_meets_the_fallbacks) {
  qel_iconv_t cd = qel_iconv_open("ucs-2be", "tscii");
  char in[] = "\xA6\xB8";
  char* ip = in;
  size_t il = 2;
  char out[8];
  char* op = out;
  size_t ol = 2;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  ol = 2;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, op), std::string("\x0B\x95\x0B\xC6", 4));
  qel_iconv_close(cd);

  EXPECT_EQ(convert("ascii", "tscii", "a\xA6").flush.err, EILSEQ);
  two_calls dropped = convert("ascii", "tscii", "a\xA6", QEL_ICONV_SKIP_UNMAPPED);
  EXPECT_EQ(dropped.call, (outcome{"a", 0, 2}));
  EXPECT_EQ(dropped.flush, (outcome{"", 0, 0}));
  EXPECT_EQ(convert("ascii", "tscii", "a\xA6", QEL_ICONV_REPLACE).flush.out, "?");
}

// A byte of several characters gives them one a call and stays in the input until the last
// is out: an output that fills between them finds the byte still there.
TEST(tscii, a_byte_of_four_characters_stays_in_the_input_until_all_are_written) {
  qel_iconv_t cd = qel_iconv_open("ucs-2be", "tscii");
  char in[] =
      "\x82"
      "a";
  char* ip = in;
  size_t il = 2;
  std::string got;
  for (int calls = 0; il > 0 && calls < 10; ++calls) {
    char out[2];
    char* op = out;
    size_t ol = 2;
    const size_t before = il;
    size_t r = qel_iconv(cd, &ip, &il, &op, &ol);
    got.append(out, op);
    if (got.size() < 8) EXPECT_EQ(il, before) << "after " << got.size() / 2 << " characters";
    if (r == size_t(-1)) EXPECT_EQ(errno, E2BIG);
  }
  EXPECT_EQ(got, std::string("\x0B\xB8\x0B\xCD\x0B\xB0\x0B\xC0\0a", 10));
  qel_iconv_close(cd);

  // ASCII has none of them: the error is at the byte; -c drops all four.
  EXPECT_EQ(convert("ascii", "tscii", "\x82").call, (outcome{"", EILSEQ, 0}));
  EXPECT_EQ(convert("ascii", "tscii", "x\x82y", QEL_ICONV_SKIP_UNMAPPED).call,
            (outcome{"xy", 0, 3}));
}

// The writer holds a consonant until the next character decides; one it cannot write lets the
// held one out first, and the error is at it.
TEST(tscii, the_writer_holds_a_consonant_until_the_next_character) {
  struct row {
    std::string in;
    unsigned flags;
    outcome call, flush;
  } rows[] = {
      {"க", 0, {"", 0, 3}, {"\xB8"}},
      {"கொ", 0, {"\xA6\xB8\xA1", 0, 6}, {""}},
      {"கx", 0, {"\xB8x", 0, 4}, {""}},
      {"க一", 0, {"\xB8", EILSEQ, 3}, {}},
      {"க一ோ", QEL_ICONV_SKIP_UNMAPPED, {"\xB8\xA7\xA1", 0, 9}, {""}},
      {"க一", QEL_ICONV_REPLACE, {"\xB8?", 0, 6}, {""}},
      {"ஸ்ரீ", 0, {"\x82", 0, 12}, {""}},
      {"ஸ்ர", 0, {"", 0, 9}, {"\x8A\xC3"}},
  };
  for (const row& r : rows) {
    two_calls got = convert("tscii", "utf-8", r.in, r.flags);
    EXPECT_EQ(got.call, r.call) << r.in << " flags " << r.flags;
    EXPECT_EQ(got.flush.out, r.flush.out) << r.in << " flags " << r.flags;
  }
  // No room for the held consonant at the flush: E2BIG, and it is still there.
  qel_iconv_t cd = qel_iconv_open("tscii", "utf-8");
  std::string ka = "க";
  char* ip = ka.data();
  size_t il = ka.size();
  char out[4];
  char* op = out;
  size_t ol = 0;
  char none[1];
  char* np = none;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &np, &ol), 0u);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, op), "\xB8");
  qel_iconv_close(cd);
}

}  // namespace
