// SPDX-License-Identifier: MIT
// utf-8: strict in both directions, against the well-formedness table of the Unicode
// Standard and its recommended handling of ill-formed sequences.
#include <array>

#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* utf8 = "utf-8";

// The well-formed byte sequences: for each range of first bytes, the range of the second;
// third and fourth bytes are 80..BF.
struct form {
  uint8_t first_lo, first_hi, second_lo, second_hi, length;
};
constexpr std::array<form, 9> well_formed = {{
    {0x00, 0x7F, 0, 0, 1},
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
}};

// What decode must answer for `in`, read off the table: the character, UCS_BAD_CHAR with
// the maximal subpart that begins a well-formed sequence (at least one byte), or
// UCS_NO_CHAR when all of `in` begins one. U+FFFE and U+FFFF are no characters.
step expected(const bytes& in) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  for (const form& f : well_formed) {
    if (b(0) < f.first_lo || b(0) > f.first_hi) continue;
    uint32_t value = f.length == 1 ? b(0) : b(0) & (0x7F >> f.length);
    for (uint32_t i = 1; i < f.length; ++i) {
      if (i >= in.size()) return {UCS_NO_CHAR, 0};
      const uint8_t lo = i == 1 ? f.second_lo : 0x80, hi = i == 1 ? f.second_hi : 0xBF;
      if (b(i) < lo || b(i) > hi) return {UCS_BAD_CHAR, i};
      value = value << 6 | (b(i) & 0x3F);
    }
    if (value == 0xFFFE || value == 0xFFFF) return {UCS_BAD_CHAR, f.length};
    return {value, f.length};
  }
  return {UCS_BAD_CHAR, 1};
}

bytes utf8_of(uint32_t u) {
  if (u < 0x80) return bytes(1, static_cast<char>(u));
  bytes out;
  const int n = u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
  for (int i = n - 1; i > 0; --i)
    out.insert(out.begin(), static_cast<char>(0x80 | ((u >> (6 * (n - 1 - i))) & 0x3F)));
  out.insert(out.begin(), static_cast<char>((0xF00 >> n) | (u >> (6 * (n - 1)))));
  return out;
}

TEST(Utf8, Facts) { expect_facts(utf8, {"utf-8", "utf8"}, 8, 0); }

TEST(Utf8, EveryTwoAndThreeBytePrefixAgainstTheTable) {
  // Each first and second byte, followed by a third that is a continuation byte, one that
  // is not, or nothing; a fourth likewise. The input ends there.
  scheme s(utf8);
  ASSERT_TRUE(s);
  int failures = 0;
  for (uint32_t b0 = 0; b0 < 0x100; ++b0)
    for (uint32_t b1 = 0; b1 < 0x100; ++b1)
      for (const char* tail :
           {"", "\x80", "\xBF", "A", "\xC0", "\x80\x80", "\x8F\x41", "\xBF\xBF"}) {
        bytes in = {static_cast<char>(b0), static_cast<char>(b1)};
        in += tail;
        const step want = expected(in);
        auto* p = reinterpret_cast<const unsigned char*>(in.data());
        uint32_t left = static_cast<uint32_t>(in.size());
        const uint32_t got = qel_iconv_ces_decode(s.get(), &p, &left);
        const uint32_t used = static_cast<uint32_t>(in.size()) - left;
        if ((got != want.value || used != want.used) && ++failures <= 20)
          ADD_FAILURE() << show(in) << ": got " << show_ucs(got) << " (" << used << "), want "
                        << show_ucs(want.value) << " (" << want.used << ")";
      }
  EXPECT_EQ(failures, 0);
}

TEST(Utf8, EveryScalarValueBothWays) {
  scheme enc(utf8), dec(utf8);
  ASSERT_TRUE(enc && dec);
  int failures = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    unsigned char buf[8];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    const int r = qel_iconv_ces_encode(enc.get(), u, &o, &room);
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (r != -1 && ++failures <= 20) ADD_FAILURE() << show_ucs(u) << " encoded";
      continue;
    }
    if (u >= 0xFFFE && u <= 0xFFFF) continue;  // below
    const bytes want = utf8_of(u);
    const bytes got(reinterpret_cast<char*>(buf), o - buf);
    const unsigned char* p = buf;
    uint32_t left = static_cast<uint32_t>(got.size());
    const uint32_t back = qel_iconv_ces_decode(dec.get(), &p, &left);
    if ((r != 1 || got != want || back != u || left != 0) && ++failures <= 20)
      ADD_FAILURE() << show_ucs(u) << ": " << r << " " << show(got) << " -> " << show_ucs(back);
  }
  EXPECT_EQ(failures, 0);
}

TEST(Utf8, Encode) {
  replay_encode(
      utf8, {put(0, hex("00")), put(0x7F, hex("7F")), put(0x80, hex("C2 80")),
             put(0x7FF, hex("DF BF")), put(0x800, hex("E0 A0 80")), put(0xD7FF, hex("ED 9F BF")),
             put(0xE000, hex("EE 80 80")), put(0xFFFD, hex("EF BF BD")),
             put(0x10000, hex("F0 90 80 80")), put(0x10FFFF, hex("F4 8F BF BF")), flush()});
  // Surrogates, values above U+10FFFF and U+FFFE (which decoding refuses) are refused.
  replay_encode(utf8,
                {reject(0xD800), reject(0xDBFF), reject(0xDC00), reject(0xDFFF), reject(0x110000),
                 reject(0xFFFFFFFF), reject(0xFFFE), flush(), put(0xE9, hex("C3 A9"))});
}

TEST(Utf8, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  constexpr uint32_t bad = UCS_BAD_CHAR;
  const row rows[] = {
      {hex("41 C3 A9 E2 82 AC F0 9F 98 80"), {{0x41, 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}}},
      // The Unicode Standard's examples of maximal subparts, one UCS_BAD_CHAR each.
      {hex("61 F1 80 80 E1 80 C2 62 80 63 80 BF 64"),
       {{0x61, 1},
        {bad, 3},
        {bad, 2},
        {bad, 1},
        {0x62, 1},
        {bad, 1},
        {0x63, 1},
        {bad, 1},
        {bad, 1},
        {0x64, 1}}},
      {hex("C0 AF E0 80 BF F0 81 82 41"),  // overlong forms: every byte on its own
       {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {0x41, 1}}},
      {hex("ED A0 80 ED BF BF ED AF 41"),  // surrogates
       {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {0x41, 1}}},
      {hex("F4 91 92 93 FF 41 80 BF 42"),  // above U+10FFFF, and bytes never used
       {{bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {0x41, 1},
        {bad, 1},
        {bad, 1},
        {0x42, 1}}},
      {hex("E1 80 E2 F0 91 92 F1 BF 41"),  // truncated sequences
       {{bad, 2}, {bad, 1}, {bad, 3}, {bad, 2}, {0x41, 1}}},
      // Overlong forms of "/" and of the largest value of each shorter length.
      {hex("C1 BF E0 9F BF F0 8F BF BF F8 80 80 80 AF"),
       {{bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1},
        {bad, 1}}},
      {hex("FC 80 80 80 80 AF FE FF"),
       {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}}},
      // U+FFFE and U+FFFF are no characters, whole; other noncharacters are characters.
      {hex("EF BF BE EF BF BF EF B7 90 F0 9F BF BE F4 8F BF BF"),
       {{bad, 3}, {bad, 3}, {0xFDD0, 3}, {0x1FFFE, 4}, {0x10FFFF, 4}}},
      {hex("EF BB BF 41"), {{0xFEFF, 3}, {0x41, 1}}},  // a mark is a character
      // The input ends inside a well-formed prefix: wait for more.
      {hex("E2 82"), {{UCS_NO_CHAR, 0}}},
      {hex("41 F0 9F 98"), {{0x41, 1}, {UCS_NO_CHAR, 0}}},
      {hex("EF BF"), {{UCS_NO_CHAR, 0}}},
      {hex("F4 8F"), {{UCS_NO_CHAR, 0}}},
      // ... but not inside a prefix that is already ill-formed.
      {hex("F4 90"), {{bad, 1}, {bad, 1}}},
      {hex("E0 9F"), {{bad, 1}, {bad, 1}}},
      {hex("ED A0"), {{bad, 1}, {bad, 1}}},
      {hex("C0"), {{bad, 1}}},
      {hex("F5"), {{bad, 1}}},
      {hex("E2 41"), {{bad, 1}, {0x41, 1}}},
      {hex("F0 9F 41"), {{bad, 2}, {0x41, 1}}},
  };
  for (const row& r : rows) replay_decode(utf8, r.in, r.steps);
}

TEST(Utf8, RandomTextRoundTrips) {
  text t = random_bmp_text(8, 300, [](uint32_t) { return true; });
  for (uint32_t u : {0x10000u, 0x1F600u, 0x10FFFFu}) t.push_back(u);
  round_trip(utf8, t);
  iconv_round_trip(utf8, t, "iso-10646-ucs-4");
}

}  // namespace
