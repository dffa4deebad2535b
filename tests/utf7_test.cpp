// SPDX-License-Identifier: MIT
// unicode-1-1-utf-7: base64 runs carried across calls, closed at the flush, surrogate pairs,
// and a decoder that reads all of RFC 2152.
#include "support/damaged_peers.hpp"
#include "support/replacing.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"
#include "support/web_oracles.hpp"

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
  // The flush closes an open run: the closing digit in phase 2 or 3, then "-"; a text
  // written after it starts outside a run.
  replay_encode(utf7, {put(0xFFFD, "+//"), flush("0-")});
  replay_encode(utf7, {put(0xE9, "+AO"), flush("k-"), put(0xE9, "+AO"), flush("k-")});
  replay_encode(utf7, {put(0xE9, "+AO"), put(0xE9, "kA6"), flush("Q-")});
  // In phase 1 nothing is carried: no closing digit, and a digit costs only "-" and itself.
  replay_encode(utf7, {put(0x65E5, "+Ze"), put(0x672C, "VnL"), put(0x8A9E, "Iqe"), flush("-"),
                       put('a', "a"), flush()});
  replay_encode(utf7, {put(0x65E5, "+Ze"), put(0x672C, "VnL"), put(0x8A9E, "Iqe"), put('a', "-a")});
  // "+" is "+-" outside a run and digits inside one.
  replay_encode(utf7, {put('+', "+-"), put(0xE9, "+AO"), put('+', "kAK"), flush("w-")});
  // Above U+FFFF: a surrogate pair, in a run or opening one.
  replay_encode(utf7, {put(0x1F600, "+2D3eA"), flush("A-")});
  replay_encode(utf7, {put(0xE9, "+AO"), put(0x1F600, "nYPd4A"), put('a', "-a")});
  // Lone surrogates, U+FFFE and values above U+10FFFF: refused, with nothing changed.
  replay_encode(utf7, {reject(0x110000), put(0xE9, "+AO"), reject(0xD83D), reject(0xDE00),
                       reject(0xFFFE), put('A', "k-A"), flush()});
  // Controls but TAB, LF and CR are base64-encoded.
  replay_encode(utf7, {put(0, "+AA"), flush("A-")});
  replay_encode(utf7, {put(0x01, "+AA"), put('\t', "E\t"), put(0x1B, "+AB"), put('\n', "s\n")});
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
      {mom, "Hi Mom -+Jjo--+ACE-"},
      {{0x65E5, 0x672C, 0x8A9E}, "+ZeVnLIqe-"},
      {chars("1 + 1 = 2"), "1 +- 1 +AD0 2"},
      {{0x263A, 0x78}, "+Jjo-x"},
      {{0x263A, 0x2E, 0x78}, "+Jjo.x"},
      {{0x263A, 0x2D}, "+Jjo--"},
      {koi8, "+BBwEOARA, 1-2."},
      {{0}, "+AAA-"},
      {chars("a\tb\r\nc d"), "a\tb\r\nc d"},
      {{0x41, 0x07, 0x1F, 0x7F, 0x42}, "A+AAcAHwB/-B"},
      {{0xFFFD}, "+//0-"},
      // The optional direct characters of RFC 2152 are encoded, one run each.
      {chars("a!b"), "a+ACE-b"},
      {chars("~\\"), "+AH4AXA-"},
      {{'a', 0x1F600, 'b'}, "a+2D3eAA-b"},
      {{0x10000, 0x10FFFF}, "+2ADcANv/3/8-"},
  };
  for (const row& r : rows) EXPECT_EQ(encode_text(utf7, r.in), r.out);
}

TEST(Utf7, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const uint32_t st = UCS_STATE_ONLY, bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;
  const row rows[] = {
      {"A+ImIDkQ.", {{0x41, 1}, {0x2262, 4}, {0x391, 3}, {0x2E, 1}}},
      // A run-ending "-" is consumed alone, at the end of the input too.
      {"+ZeVnLIqe-x", {{0x65E5, 4}, {0x672C, 3}, {0x8A9E, 2}, {st, 1}, {0x78, 1}}},
      {"+ZeVnLIqe-", {{0x65E5, 4}, {0x672C, 3}, {0x8A9E, 2}, {st, 1}}},
      {"a+-b", {{0x61, 1}, {0x2B, 2}, {0x62, 1}}},
      {"+AG-", {{bad, 4}}},
      {"+ ", {{bad, 1}, {0x20, 1}}},
      {hex("80"), {{bad, 1}}},
      // Set O stands for itself outside a run and ends one; so do raw controls.
      {"+!", {{bad, 1}, {'!', 1}}},
      {"Hi!", {{'H', 1}, {'i', 1}, {'!', 1}}},
      {"caf+AOk!", {{'c', 1}, {'a', 1}, {'f', 1}, {0xE9, 4}, {'!', 1}}},
      {"Hi Mom -+Jjo--!",
       {{'H', 1},
        {'i', 1},
        {' ', 1},
        {'M', 1},
        {'o', 1},
        {'m', 1},
        {' ', 1},
        {'-', 1},
        {0x263A, 4},
        {st, 1},
        {'-', 1},
        {'!', 1}}},
      {"+AGE{}", {{0x61, 4}, {'{', 1}, {'}', 1}}},
      {"+AGE\x01x", {{0x61, 4}, {0x01, 1}, {'x', 1}}},
      // After the run's "-" the next byte is read on its own: an error is its own.
      {"+AGE-\x80", {{0x61, 4}, {st, 1}, {bad, 1}}},
      {"+AGE-~x", {{0x61, 4}, {st, 1}, {bad, 1}, {'x', 1}}},
      {"+AGE-!x", {{0x61, 4}, {st, 1}, {'!', 1}, {'x', 1}}},
      // U+FFFE and U+FFFF are no characters.
      {"+//8-x", {{bad, 4}, {st, 1}, {0x78, 1}}},
      {"+//4-", {{bad, 4}, {st, 1}}},
      {"+", {{more, 0}}},
      {"+A", {{more, 0}}},
      {"+AG", {{more, 0}}},
      // A group cut short ends the run: its digits and the byte ending it are one error.
      {"+AGEA.x", {{0x61, 4}, {bad, 2}, {'x', 1}}},
      {"+AGEAY-bc", {{0x61, 4}, {bad, 3}, {'b', 1}, {'c', 1}}},
      {"+AG-x", {{bad, 4}, {'x', 1}}},
      {"+AGEAY", {{0x61, 4}, {more, 0}}},
      {"+AGE-+AGE", {{0x61, 4}, {st, 1}, {0x61, 4}}},
      {"+AGE--", {{0x61, 4}, {st, 1}, {0x2D, 1}}},
      {"+AGE-+-", {{0x61, 4}, {st, 1}, {0x2B, 2}}},
      {"+AGE-+!", {{0x61, 4}, {st, 1}, {bad, 1}, {'!', 1}}},
      // An invalid byte ends a run too; what follows it is text.
      {"+AGE\x80"
       "AYQ",
       {{0x61, 4}, {bad, 1}, {'A', 1}, {'Y', 1}, {'Q', 1}}},
      {"+AGE~AYQ", {{0x61, 4}, {bad, 1}, {'A', 1}, {'Y', 1}, {'Q', 1}}},
      {"+AGEA\x80"
       "EAYQ",
       {{0x61, 4}, {bad, 2}, {'E', 1}, {'A', 1}, {'Y', 1}, {'Q', 1}}},
      // Phase 3 reads a group of two.
      {"+AOkA6QDp.", {{0xE9, 4}, {0xE9, 3}, {0xE9, 2}, {0x2E, 1}}},
      {"+AOkA6QDpAOkA6QDp", {{0xE9, 4}, {0xE9, 3}, {0xE9, 2}, {0xE9, 3}, {0xE9, 3}, {0xE9, 2}}},
      // Leftover bits must be zero (2 of them in phase 2, 4 in phase 3): otherwise the byte
      // ending the run is the error, and it is consumed with it.
      {"+AOn x", {{0xE9, 4}, {bad, 1}, {'x', 1}}},
      {"+AOl-x", {{0xE9, 4}, {bad, 1}, {'x', 1}}},
      {"+AOkA6R-x", {{0xE9, 4}, {0xE9, 3}, {bad, 1}, {'x', 1}}},
      {"+AOkA6\x80x", {{0xE9, 4}, {bad, 3}, {'x', 1}}},
      {"+AOl\x80x", {{0xE9, 4}, {bad, 1}, {'x', 1}}},
      // A "+" inside a run is digit 62.
      {"+AGE++/", {{0x61, 4}, {0x3EFB, 3}}},
      // A surrogate pair is one character; a surrogate without its partner is invalid, its
      // own group consumed.
      {"+2D3eAA-", {{0x1F600, 7}, {st, 1}}},
      {"+AOnYPd4A-", {{0xE9, 4}, {0x1F600, 5}, {st, 1}}},
      {"+2D0-", {{bad, 4}, {st, 1}}},
      {"+2D0AQQ-", {{bad, 4}, {0x41, 3}, {st, 1}}},
      {"+3gA-", {{bad, 4}, {st, 1}}},
      {"+2D3e", {{more, 0}}},
  };
  for (const row& r : rows) replay_decode(utf7, r.in, r.steps);
}

// Damaged runs read with U+FFFD for the damage ("#" below), beside Python's decoder with
// errors='replace' (lone surrogates written as "\ud83d"), ICU's uconv (--callback substitute)
// and the system iconv -c, which drops the damage. What is not part of it is read as text
// again. An oracle's text is given where it differs (null: as ours; for the system iconv,
// ours without the replacements). Where they disagree we read as Python and the system iconv
// do: the byte that ends an ill-formed run goes with the error (ICU keeps it unless it is
// "-"), and a partial group is an error even when its bits are zero (ICU drops some silently).
// Python alone reads "~" as itself, lone surrogates as characters and "+" with the byte after
// it as one error; ICU is followed there.
TEST(Utf7, DamagedRunsReadAsThePeersReadThem) {
  constexpr auto marked = &qel::test::marked_replacements;
  struct row {
    const char* in;
    const char* ours;
    const char* python;
    const char* icu;
    const char* glibc;  // "<refused>": it reports an error
  };
  const row rows[] = {
      // A group cut short by "-", by another byte that ends the run, by an invalid byte.
      {"a+IKwgr-bcd", "a\xE2\x82\xAC#bcd", nullptr, nullptr, nullptr},
      {"a+IKwgr.bcd", "a\xE2\x82\xAC#bcd", nullptr, "a\xE2\x82\xAC#.bcd", nullptr},
      {"a+IKwgr\nbcd", "a\xE2\x82\xAC#bcd", nullptr, "a\xE2\x82\xAC#\nbcd", nullptr},
      {"+IKwgr\x80"
       "bcd",
       "\xE2\x82\xAC#bcd", nullptr, "\xE2\x82\xAC##bcd", nullptr},
      {"+AG-x", "#x", nullptr, nullptr, nullptr},
      {"+A-x", "#x", nullptr, "x", nullptr},
      {"+AGEA-x", "a#x", nullptr, "ax", nullptr},
      {"+IKwg", "\xE2\x82\xAC#", nullptr, nullptr, nullptr},
      // Leftover bits that are not zero.
      {"+AGF-x", "a#x", nullptr, nullptr, nullptr},
      {"+AGF.x", "a#x", nullptr, "a#.x", nullptr},
      {"+AOn x", "\xC3\xA9#x", nullptr, "\xC3\xA9# x", nullptr},
      {"+AOkA6R-x", "\xC3\xA9\xC3\xA9#x", nullptr, nullptr, nullptr},
      // Runs ended by bytes that are no characters.
      {"+AGE\x80x", "a#x", nullptr, nullptr, nullptr},
      {"+AGE~x", "a#x", "a~x", nullptr, nullptr},
      {"+AGE-+AG-x", "a#x", nullptr, nullptr, nullptr},
      // Surrogates without their partner: an error each, as ICU reads them.
      {"+2D3-x", "##x", "#x", nullptr, nullptr},
      {"+2D3eA-x", "##x", "#x", nullptr, nullptr},
      {"+2D3YAA-x", "##x", "\\ud83d\\ud800x", nullptr, "AA-x"},
      {"+3gA-x", "#x", "\\ude00x", nullptr, nullptr},
      {"+2D0AQQ-", "#A", "\\ud83dA", nullptr, "QQ-"},
      // "+" and what follows it.
      {"a+-b", "a+b", nullptr, nullptr, nullptr},
      {"+!x", "#!x", "#x", nullptr, nullptr},
      {"+AGE", "a", nullptr, nullptr, nullptr},
      // Nothing is decided before the byte after a "+": a text ending in one is incomplete.
      {"a+", "a#", "a", "a", "<refused>"},
      // U+FFFF is no character here.
      {"+//8-x", "#x", "\xEF\xBF\xBFx", "\xEF\xBF\xBFx", "\xEF\xBF\xBFx"},
  };
  const bool python = web_oracles::have("python3"), icu = web_oracles::have("uconv"),
             glibc = web_oracles::have("iconv");
  for (const row& r : rows) {
    SCOPED_TRACE(show(r.in));
    const std::string in = r.in, ours = marked(r.ours);
    EXPECT_EQ(show(qel::test::convert_replacing("utf-8", utf7, in)), show(ours));
    if (python) {
      auto p = web_oracles::run(
          "python3 -c \"import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
          ".decode('utf-7', 'replace').encode('utf-8', 'backslashreplace'))\"",
          in);
      EXPECT_TRUE(p.ran) << p.why;
      EXPECT_EQ(show(p.out), show(r.python ? marked(r.python) : ours)) << "Python";
    }
    if (icu) qel::test::expect_as_uconv("utf-7", in, r.ours, r.icu);
    if (glibc) qel::test::expect_as_iconv_c("UTF-7", in, r.ours, r.glibc);
  }
  if (!python && !icu && !glibc) GTEST_SKIP() << "neither python3, uconv nor iconv is here";
}

TEST(Utf7, FromUtf8AndBack) {
  const bytes mom = "Hi Mom -\xE2\x98\xBA-!";
  EXPECT_EQ(convert(utf7, "utf-8", mom), "Hi Mom -+Jjo--+ACE-");
  EXPECT_EQ(convert("utf-8", utf7, "Hi Mom -+Jjo--+ACE-"), mom);
  EXPECT_EQ(convert("utf-8", utf7, "Hi Mom -+Jjo--!"), mom);  // as ICU and Python write it
  EXPECT_EQ(convert("utf-8", utf7, "caf+AOk!"), "caf\xC3\xA9!");
  EXPECT_EQ(convert(utf7, "utf-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-x"), "+ZeVnLIqe--x");
  EXPECT_EQ(convert(utf7, "utf-8", "\xF0\x9F\x98\x80"), "+2D3eAA-");
  EXPECT_EQ(convert("utf-8", utf7, "+2D3eAA-"), "\xF0\x9F\x98\x80");
}

// Everything we write reads back, in the system iconv and in Python, as the text it was: each
// control, Set O, runs closed at the end, pairs beyond U+FFFF.
TEST(Utf7, OthersReadWhatWeWrite) {
  std::vector<bytes> texts = {"Hi Mom -\xE2\x98\xBA-!",
                              "caf\xC3\xA9!",
                              "1 + 1 = 2 ~\\ !\"#$%&*;<=>@[]^_`{|}",
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-x",
                              "a\xF0\x9F\x98\x80"
                              "b\xF4\x8F\xBF\xBF",
                              "\xC3\xA9",
                              "x\xC3\xA9-y"};
  for (int c = 0; c < 0x20; ++c) texts.push_back("a" + bytes(1, char(c)) + "b" + bytes(1, char(c)));
  texts.push_back(bytes(1, '\x7F'));
  // Each text converted on its own (so each run is closed at its end), then all of them in
  // one file for the oracles, one per line.
  bytes ours, all;
  for (const bytes& t : texts) {
    ours += convert(utf7, "utf-8", t) + "\n";
    all += t + "\n";
  }
  int checked = 0;
  for (auto theirs : {system_iconv::convert("iconv", "UTF-7", "UTF-8", ours),
                      system_iconv::python_codec("utf-7", true, ours)}) {
    if (!theirs.ran) continue;
    ++checked;
    EXPECT_TRUE(theirs.ok) << "refused " << ours;
    EXPECT_EQ(show(theirs.out), show(all)) << ours;
  }
  // And what they write reads back here.
  for (auto theirs : {system_iconv::convert("iconv", "UTF-8", "UTF-7", all),
                      system_iconv::python_codec("utf-7", false, all)})
    if (theirs.ran && theirs.ok) EXPECT_EQ(show(convert("utf-8", utf7, theirs.out)), show(all));
  if (checked == 0) GTEST_SKIP() << "neither the system iconv nor Python is here";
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
  // And beyond U+FFFF, as surrogate pairs.
  text wide = ascii;
  for (size_t i = 0; i < wide.size(); i += 7) wide[i] = 0x10000 + uint32_t(i * 997 % 0x100000);
  round_trip(utf7, wide);
  iconv_round_trip(utf7, wide);
}

}  // namespace
