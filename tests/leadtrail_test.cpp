// SPDX-License-Identifier: MIT
// The lead/trail-byte schemes against the Standard's own algorithms (support/whatwg_reference):
// every byte and every pair of bytes read, every value written, through the per-character API
// and through qel_iconv (whose inline steps take the regular characters); the decoder's error
// cases as rows replayed at every split and room; the second-value rule through the converter.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/whatwg_reference.hpp"

namespace {

using namespace scheme_replay;

// A broken test-only scheme lives beside the real modules only for these tests.
const bool path_set =
    setenv("QELICONV_PATH", QEL_MODULE_DIR ":" QEL_BUILD_DIR "/test-modules", 1) == 0;
using whatwg::reference;

constexpr uint32_t bad = UCS_BAD_CHAR;
constexpr uint32_t cut = UCS_NO_CHAR;

// What the scheme reads from all of `in` as one text: the values, UCS_BAD_CHAR for each
// invalid sequence, and one more for input that ends inside a character.
std::vector<uint32_t> read_all(ces_instance* ces, const std::string& in) {
  qel_iconv_ces_reset(ces);
  std::vector<uint32_t> out;
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  for (int guard = 0; left > 0 && guard < 64; ++guard) {
    uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
    if (u == UCS_NO_CHAR) u = UCS_BAD_CHAR, left = 0;
    out.push_back(u);
  }
  return out;
}

std::string show_values(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t u : v) s += show_ucs(u) + " ";
  return s;
}

// Empty when equal, else where and how the two first differ.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  size_t from = i < 8 ? 0 : i - 8;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         " (want " + std::to_string(want.size()) + "): got " + show(got.substr(from, 24)) +
         ", want " + show(want.substr(from, 24));
}

// Converts all of `in` with qel_iconv_ex and `flags` (U+FFFD as the replacement), whole.
std::string convert_ex(const char* to, const char* from, const std::string& in, unsigned flags) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) return "<cannot open>";
  const uint32_t fffd = 0xFFFD;
  qel_iconv_set_replacement(cd, &fffd, 1);
  std::string out(in.size() * 4 + 64, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = qel_iconv_ex(cd, &ip, &il, &op, &ol, flags | QEL_ICONV_END_OF_INPUT, nullptr);
  if (r == size_t(-1)) return "<errno " + std::to_string(errno) + ">";
  qel_iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

class leadtrail : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ref = std::make_unique<reference>(GetParam());
    if (!ref->ok) GTEST_SKIP() << "the index file is not there";
  }
  std::unique_ptr<reference> ref;
};

TEST_P(leadtrail, reads_every_byte_and_pair_as_the_standard) {
  scheme s(GetParam());
  ASSERT_TRUE(s);
  int wrong = 0;
  for (unsigned a = 0; a < 256 && wrong < 10; ++a)
    for (int b = -1; b < 256 && wrong < 10; ++b) {
      std::string in(1, char(a));
      if (b >= 0) in += char(b);
      auto want = ref->decode(in), got = read_all(s.get(), in);
      if (got != want) {
        ADD_FAILURE() << show(in) << ": got " << show_values(got) << "want " << show_values(want);
        ++wrong;
      }
    }
}

TEST_P(leadtrail, writes_every_value_as_the_standard) {
  scheme s(GetParam());
  ASSERT_TRUE(s);
  int wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF && wrong < 10; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) continue;
    unsigned char buf[4];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    int r = qel_iconv_ces_encode(s.get(), u, &o, &room);
    std::optional<std::string> got;
    if (r == 1) got = std::string(reinterpret_cast<char*>(buf), size_t(o - buf));
    auto want = ref->encode(u);
    if (got != want) {
      ADD_FAILURE() << show_ucs(u) << ": got " << (got ? show(*got) : "error") << ", want "
                    << (want ? show(*want) : "error");
      ++wrong;
    }
  }
}

// The same through qel_iconv, where the inline steps read and write the regular characters:
// every pointer with a value in a row of pairs, then every value written.
TEST_P(leadtrail, the_converter_reads_and_writes_as_the_standard) {
  std::string in;
  for (unsigned a = 0x80; a < 256; ++a)
    for (unsigned b = 0x40; b < 256; ++b) {
      std::string pair{char(a), char(b)};
      auto v = ref->decode(pair);
      if (std::count(v.begin(), v.end(), bad) == 0)
        in += pair, in += char('!' + (a + b) % 90);  // an ASCII byte between: both paths
    }
  EXPECT_EQ(difference(convert_ex("utf-8", GetParam(), in, 0), whatwg::utf8(ref->decode(in))), "");

  std::vector<uint32_t> all;
  std::string want;
  for (uint32_t u = 0; u <= 0x2FFFF; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) continue;
    all.push_back(u);
    if (auto b = ref->encode(u)) want += *b;
  }
  EXPECT_EQ(
      difference(convert_ex(GetParam(), "utf-8", whatwg::utf8(all), QEL_ICONV_SKIP_UNMAPPED), want),
      "");
}

// Damaged text: random bytes weighted to lead bytes, read with U+FFFD for each error.
TEST_P(leadtrail, replacement_mode_gives_the_standard_errors) {
  std::mt19937 gen(17);
  for (int round = 0; round < 20; ++round) {
    std::string in;
    for (int i = 0; i < 2000; ++i) in += char(gen() % 3 ? 0x80 + gen() % 0x80 : gen() % 0x80);
    auto want = ref->decode(in);
    ASSERT_EQ(
        difference(convert_ex("utf-8", GetParam(), in, QEL_ICONV_REPLACE), whatwg::utf8(want)), "")
        << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(whatwg, leadtrail, ::testing::Values("shift_jis", "euc-kr", "big5"),
                         [](const auto& i) {
                           std::string s = i.param;
                           for (char& c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

struct row {
  const char* scheme;
  const char* in;
  std::vector<step> steps;
};

// The decoders' cases: a lead with each kind of byte after it (a trail, an ASCII byte that
// is then read as itself, any other byte, which goes with the lead), a lead at the end, the
// bytes that are nothing alone, and each scheme's own ranges.
const row rows[] = {
    {"shift_jis", "82 A0 41", {{0x3042, 2}, {0x41, 1}}},
    {"shift_jis", "81", {{cut, 0}}},
    {"shift_jis", "41 81", {{0x41, 1}, {cut, 0}}},
    {"shift_jis", "81 39", {{bad, 1}, {0x39, 1}}},
    {"shift_jis", "81 7F", {{bad, 1}, {0x7F, 1}}},
    {"shift_jis", "81 FD", {{bad, 2}}},
    {"shift_jis", "85 40 85 9F", {{bad, 1}, {0x40, 1}, {bad, 2}}},  // unmapped pointers
    {"shift_jis", "81 81 81", {{0xFF1D, 2}, {cut, 0}}},
    {"shift_jis",
     "5C 7E 80 A0 A1 DF FD FE FF",
     {{0x5C, 1},
      {0x7E, 1},
      {0x80, 1},
      {bad, 1},
      {0xFF61, 1},
      {0xFF9F, 1},
      {bad, 1},
      {bad, 1},
      {bad, 1}}},
    {"shift_jis", "F0 40 F9 FC", {{0xE000, 2}, {0xE757, 2}}},  // user-defined: private use
    {"shift_jis", "ED 40 FA 5C", {{0x7E8A, 2}, {0x7E8A, 2}}},  // NEC's copy and IBM's
    {"euc-kr", "B0 A1 41", {{0xAC00, 2}, {0x41, 1}}},
    {"euc-kr", "81 41", {{0xAC02, 2}}},
    {"euc-kr", "81 40", {{bad, 1}, {0x40, 1}}},
    {"euc-kr", "81 5B", {{bad, 1}, {0x5B, 1}}},  // in the trail range, no character
    {"euc-kr", "C9 A1 81 FF", {{bad, 2}, {bad, 2}}},
    {"euc-kr", "80 FF B0", {{bad, 1}, {bad, 1}, {cut, 0}}},
    {"big5", "A4 A4 41", {{0x4E2D, 2}, {0x41, 1}}},
    {"big5", "88 62 88 64", {{0xCA, 0}, {0x304, 2}, {0xCA, 0}, {0x30C, 2}}},
    {"big5", "88 A3 41 88 A5", {{0xEA, 0}, {0x304, 2}, {0x41, 1}, {0xEA, 0}, {0x30C, 2}}},
    {"big5", "88 66", {{0xCA, 2}}},
    {"big5", "88", {{cut, 0}}},
    {"big5", "81 40 A1 7F", {{bad, 1}, {0x40, 1}, {bad, 1}, {0x7F, 1}}},
    {"big5", "A1 80 A1 FF 80 FF", {{bad, 2}, {bad, 2}, {bad, 1}, {bad, 1}}},
    {"big5", "87 40", {{0x43F0, 2}}},  // the HKSCS part reads
};

TEST(leadtrail_rows, decode_at_every_split) {
  for (const row& r : rows) replay_decode(r.scheme, hex(r.in), r.steps);
}

TEST(leadtrail_rows, encode_at_every_room) {
  replay_encode("shift_jis",
                {put(0xA5, hex("5C")), put(0x203E, hex("7E")), put(0x5C, hex("5C")),
                 put(0x2212, hex("81 7C")), put(0xFF0D, hex("81 7C")), put(0x7E8A, hex("FA 5C")),
                 put(0x80, hex("80")), put(0xFF61, hex("A1")), reject(0xE000), reject(0x1F600),
                 reject(bad), flush()});
  replay_encode("euc-kr", {put(0xAC00, hex("B0 A1")), put(0xAC02, hex("81 41")), reject(0x80),
                           reject(0xA5), flush()});
  // U+2550 and U+5341 by their last pointer; no HKSCS pointer below 0xA140 is written (so
  // not U+00CA either, 0x8866).
  replay_encode("big5", {put(0x2550, hex("F9 F9")), put(0x5341, hex("A4 51")), reject(0xCA),
                         reject(0x304), reject(0x43F0), flush()});
}

// The first value of a pair is written, the second does not fit: the bytes stay, and the next
// call gives the second value only, at every output room and input split.
TEST(leadtrail_rows, a_pair_survives_any_room_and_split) {
  const bytes in = hex("41 88 62 42 88 A5");
  const bytes want =
      "A\xC3\x8A\xCC\x84"
      "B\xC3\xAA\xCC\x8C";
  qel_iconv_t cd = qel_iconv_open("utf-8", "big5");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  for (size_t room = 2; room <= 5; ++room)
    for (size_t at = 0; at <= in.size(); ++at)
      EXPECT_EQ(show(detail::iconv_pieces(cd, in, {at}, room)), show(want))
          << "room " << room << ", cut after " << at;
  qel_iconv_close(cd);
  // The second value cannot be written: the error is at the pair's bytes, after the first.
  cd = qel_iconv_open("iso-8859-1", "big5");
  char buf[16];
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size(), ol = sizeof buf;
  char* op = buf;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(in.size() - il, 1u);
  EXPECT_EQ(show(std::string(buf, op)), show("A\xCA"));
  qel_iconv_close(cd);
  // Dropped or replaced, each value on its own.
  EXPECT_EQ(convert_ex("iso-8859-1", "big5", in, QEL_ICONV_SKIP_UNMAPPED),
            "A\xCA"
            "B\xEA");
}

// A description the inline steps would read otherwise than the engine does is refused.
TEST(leadtrail_rows, a_pair_pointer_with_a_value_in_the_table_is_refused) {
  ASSERT_TRUE(path_set);
  errno = 0;
  EXPECT_EQ(qel_iconv_open("utf-8", "test-leadtrail-bad"), reinterpret_cast<qel_iconv_t>(-1));
  EXPECT_EQ(errno, EINVAL);
  qel_iconv_t cd = qel_iconv_open("utf-8", "big5");
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  qel_iconv_close(cd);
}

}  // namespace
