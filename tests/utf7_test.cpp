// unicode-1-1-utf-7: base64 runs carried across calls, the closing digit at the flush, the
// strict decoder.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* utf7 = "unicode-1-1-utf-7";

text chars(std::string_view s) { return text(s.begin(), s.end()); }

TEST(Utf7, Facts) { expect_facts(utf7, {"unicode-1-1-utf-7", "utf-7"}, 7, 0); }

TEST(Utf7, EncodeCallByCall) {
  // What each call writes; the replay also tries every room below what it needs.
  replay_encode(utf7,
                {put(0x41, "A"), put(0x2262, "+Im"), put(0x391, "IDk"), put(0x2E, "Q."), flush()});
  // A run ends without "-" before a direct character, with "-" before a digit or "-".
  replay_encode(utf7, {put(0x263A, "+Jj"), put('x', "o-x"), flush()});
  replay_encode(utf7, {put(0x263A, "+Jj"), put('.', "o."), put('x', "x"), flush()});
  replay_encode(utf7, {put(0x263A, "+Jj"), put('-', "o--"), flush()});
  // The flush writes the closing digit of a run in phase 2 or 3 and leaves it open.
  replay_encode(utf7, {put(0xFFFE, "+//"), flush("4")});
  replay_encode(utf7, {put(0xE9, "+AO"), put(0xE9, "kA6"), flush("Q")});
  // In phase 1 nothing is carried: no closing digit, and a digit costs only "-" and itself.
  replay_encode(utf7, {put(0x65E5, "+Ze"), put(0x672C, "VnL"), put(0x8A9E, "Iqe"), flush(),
                       put('a', "-a"), flush()});
  replay_encode(utf7, {put(0x65E5, "+Ze"), put(0x672C, "VnL"), put(0x8A9E, "Iqe"), put(' ', " ")});
  // "+" is "+-" outside a run and digits inside one.
  replay_encode(utf7, {put('+', "+-"), put(0xE9, "+AO"), put('+', "kAK"), flush("w")});
  // Above the Basic Multilingual Plane: refused, in a run or not, with nothing changed.
  replay_encode(utf7, {reject(0x10000), put(0xE9, "+AO"), reject(0x1F600), put('A', "k-A"), flush(),
                       put(0, hex("00")), flush()});
}

TEST(Utf7, EncodeTexts) {
  struct row {
    text in;
    bytes out;
  };
  text koi8 = {0x41C, 0x438, 0x440};
  for (char c : std::string_view(", 1-2.")) koi8.push_back(static_cast<unsigned char>(c));
  text mom = chars("Hi Mom -");
  mom.push_back(0x263A);
  mom.push_back('-');
  mom.push_back('!');
  const row rows[] = {
      {{0x41, 0x2262, 0x391, 0x2E}, "A+ImIDkQ."},
      {mom, "Hi Mom -+Jjo--+ACE"},
      {{0x65E5, 0x672C, 0x8A9E}, "+ZeVnLIqe"},
      {chars("1 + 1 = 2"), "1 +- 1 +AD0 2"},
      {{0x263A, 0x78}, "+Jjo-x"},
      {{0x263A, 0x2E, 0x78}, "+Jjo.x"},
      {{0x263A, 0x2D}, "+Jjo--"},
      {koi8, "+BBwEOARA, 1-2."},
      {{0}, hex("00")},
      {{0xFFFE}, "+//4"},
      // The optional direct characters of RFC 2152 are encoded, one run each.
      {chars("a!b"), "a+ACE-b"},
      {chars("~\\"), "+AH4AXA"},
  };
  for (const row& r : rows) EXPECT_EQ(encode_text(utf7, r.in), r.out);
}

TEST(Utf7, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const row rows[] = {
      {"A+ImIDkQ.", {{0x41, 1}, {0x2262, 4}, {0x391, 3}, {0x2E, 1}}},
      {"+ZeVnLIqe-x", {{0x65E5, 4}, {0x672C, 3}, {0x8A9E, 2}, {0x78, 2}}},
      // A run-ending "-" goes with the character after it; at the end it waits.
      {"+ZeVnLIqe-", {{0x65E5, 4}, {0x672C, 3}, {0x8A9E, 2}, {UCS_NO_CHAR, 0}}},
      {"a+-b", {{0x61, 1}, {0x2B, 2}, {0x62, 1}}},
      {"+AG-", {{UCS_BAD_CHAR, 4}}},
      {"+!", {{UCS_BAD_CHAR, 1}, {UCS_BAD_CHAR, 1}}},
      {"+ ", {{UCS_BAD_CHAR, 1}, {0x20, 1}}},
      {hex("80"), {{UCS_BAD_CHAR, 1}}},
      // After a run-ending "-" a byte that never stands for itself is still invalid.
      {"+AGE-\x80", {{0x61, 4}, {UCS_BAD_CHAR, 2}}},
      {"+AGE-!x", {{0x61, 4}, {UCS_BAD_CHAR, 2}, {0x78, 1}}},
      // 0xFFFF would read as "nothing consumed"; it is no character.
      {"+//8-x", {{UCS_BAD_CHAR, 4}, {0x78, 2}}},
      {"+", {{UCS_NO_CHAR, 0}}},
      {"+A", {{UCS_NO_CHAR, 0}}},
      {"+AG", {{UCS_NO_CHAR, 0}}},
      {"+AGEA.", {{0x61, 4}, {UCS_NO_CHAR, 0}}},  // "A" opens a group of three
      {"+AGEA.x", {{0x61, 4}, {UCS_BAD_CHAR, 3}}},
      {"+AGE-+AGE", {{0x61, 4}, {0x61, 5}}},
      {"+AGE--", {{0x61, 4}, {0x2D, 2}}},
      {"+AGE-+-", {{0x61, 4}, {0x2B, 3}}},
      {"+AGE-+!", {{0x61, 4}, {UCS_BAD_CHAR, 2}, {UCS_BAD_CHAR, 1}}},
      // An invalid byte or group inside a run leaves the run open.
      {"+AGE!AYQ", {{0x61, 4}, {UCS_BAD_CHAR, 1}, {0x61, 3}}},
      {"+AGEA!EAYQ", {{0x61, 4}, {UCS_BAD_CHAR, 3}, {0x61, 3}}},
      // Phase 3 reads a group of two; leftover bits are dropped unchecked.
      {"+AOkA6QDp.", {{0xE9, 4}, {0xE9, 3}, {0xE9, 2}, {0x2E, 1}}},
      {"+AOkA6QDpAOkA6QDp", {{0xE9, 4}, {0xE9, 3}, {0xE9, 2}, {0xE9, 3}, {0xE9, 3}, {0xE9, 2}}},
      {"+AOn ", {{0xE9, 4}, {0x20, 1}}},
      // A "+" inside a run is digit 62.
      {"+AGE++/", {{0x61, 4}, {0x3EFB, 3}}},
      // Surrogates are 16-bit values like any other.
      {"+2D3eAA-", {{0xD83D, 4}, {0xDE00, 3}, {UCS_NO_CHAR, 0}}},
  };
  for (const row& r : rows) replay_decode(utf7, r.in, r.steps);
}

TEST(Utf7, RunEndingMinusAtTheEndIsGivenBack) {
  // In phase 2, "-+" and one byte more: nothing consumed, the run stays open, so that
  // with more input the same call reads "-+AGE" at once.
  scheme s(utf7);
  ASSERT_TRUE(s);
  const bytes in = "+AGE-+AGE";
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = 4;
  ASSERT_EQ(qel_iconv_ces_decode(s.get(), &p, &left), 0x61u);
  left = 3;
  EXPECT_EQ(qel_iconv_ces_decode(s.get(), &p, &left), UCS_NO_CHAR);
  EXPECT_EQ(left, 3u);
  EXPECT_EQ(static_cast<const void*>(p), in.data() + 4);
  EXPECT_EQ(static_cast<const unsigned char*>(s.get()->state)[0], 2);  // phase
  left = 5;
  EXPECT_EQ(qel_iconv_ces_decode(s.get(), &p, &left), 0x61u);
  EXPECT_EQ(left, 0u);
}

TEST(Utf7, FromUtf8AndBack) {
  const bytes mom = "Hi Mom -\xE2\x98\xBA-!";
  EXPECT_EQ(convert(utf7, "utf-8", mom), "Hi Mom -+Jjo--+ACE");
  EXPECT_EQ(convert("utf-8", utf7, "Hi Mom -+Jjo--+ACE"), mom);
  EXPECT_EQ(convert(utf7, "utf-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-x"), "+ZeVnLIqe--x");
}

TEST(Utf7, RandomTextRoundTrips) {
  const text t = random_bmp_text(7, 400, [](uint32_t) { return true; });
  round_trip(utf7, t);
  iconv_round_trip(utf7, t);
  // Dense in the characters that open, close and continue runs.
  const text ascii =
      random_bmp_text(8, 400, [](uint32_t u) { return u < 0x80 || u == 0xE9 || u == 0x263A; });
  round_trip(utf7, ascii);
  iconv_round_trip(utf7, ascii);
}

}  // namespace
