// SPDX-License-Identifier: MIT
// utf-16, utf-16be, utf-16le: surrogate pairs, strictness, and the mark of utf-16, which
// is read only at the start of the stream.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr uint32_t bad = UCS_BAD_CHAR;

TEST(Utf16, Facts) {
  expect_facts("utf-16", {"utf-16"}, 8, 0);
  expect_facts("utf-16be", {"utf-16be"}, 8, 0);
  expect_facts("utf-16le", {"utf-16le"}, 8, 0);
}

// Bytes of a row in the other byte order: every unit swapped.
bytes swapped(bytes b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

TEST(Utf16, EncodeBothOrders) {
  const std::vector<call> be = {
      put(0x41, hex("00 41")),
      put(0xFEFF, hex("FE FF")),  // no mark: a character
      put(0xFFFD, hex("FF FD")),
      put(0x10000, hex("D8 00 DC 00")),
      put(0x1F600, hex("D8 3D DE 00")),
      put(0x10FFFF, hex("DB FF DF FF")),
      reject(0xD800),
      reject(0xDFFF),
      reject(0x110000),
      reject(0xFFFE),
      flush(),
  };
  replay_encode("utf-16be", be);
  std::vector<call> le = be;
  for (call& c : le) c.out = swapped(c.out);
  replay_encode("utf-16le", le);
}

TEST(Utf16, EncodeWritesAMarkFirst) {
  // Low byte first, as the system iconv, ICU and Python write it.
  replay_encode("utf-16", {put(0x41, hex("FF FE 41 00")), put(0x42, hex("42 00")),
                           put(0xFEFF, hex("FF FE")), flush()});
  replay_encode("utf-16", {flush()});  // an empty text has no mark
  replay_encode("utf-16", {reject(0xDC00), flush(), put(0x1F600, hex("FF FE 3D D8 00 DE")),
                           reject(0x110000), put(0x41, hex("41 00"))});
}

struct row {
  bytes in;
  std::vector<step> steps;
};

TEST(Utf16, DecodeBothOrders) {
  const row rows[] = {
      {hex("00 41 00 E9 20 AC"), {{0x41, 2}, {0xE9, 2}, {0x20AC, 2}}},
      {hex("D8 00 DC 00 DB FF DF FF D8 3D DE 00"), {{0x10000, 4}, {0x10FFFF, 4}, {0x1F600, 4}}},
      {hex("FE FF 00 41"), {{0xFEFF, 2}, {0x41, 2}}},  // no mark in these two
      // A lone surrogate is its unit alone; what follows is read afresh.
      {hex("D8 3D 00 41"), {{bad, 2}, {0x41, 2}}},
      {hex("DE 00 00 41"), {{bad, 2}, {0x41, 2}}},
      {hex("D8 3D D8 3D DE 00"), {{bad, 2}, {0x1F600, 4}}},
      {hex("DC 00 D8 00"), {{bad, 2}, {UCS_NO_CHAR, 0}}},
      // U+FFFE and U+FFFF are no characters.
      {hex("FF FE FF FF 00 41"), {{bad, 2}, {bad, 2}, {0x41, 2}}},
      // The input ends inside a unit or a pair.
      {hex("00"), {{UCS_NO_CHAR, 0}}},
      {hex("D8 3D"), {{UCS_NO_CHAR, 0}}},
      {hex("00 41 D8 3D DE"), {{0x41, 2}, {UCS_NO_CHAR, 0}}},
  };
  for (const row& r : rows) {
    replay_decode("utf-16be", r.in, r.steps);
    replay_decode("utf-16le", swapped(r.in), r.steps);
  }
}

TEST(Utf16, DecodeReadsAMarkOnlyAtTheStart) {
  const uint32_t st = UCS_STATE_ONLY;
  const row rows[] = {
      // A mark where the text starts is consumed alone.
      {hex("FE FF 00 41 00 42"), {{st, 2}, {0x41, 2}, {0x42, 2}}},
      {hex("FF FE 41 00 42 00"), {{st, 2}, {0x41, 2}, {0x42, 2}}},
      // None: low byte first, as the system iconv, Python and the WHATWG Standard read it.
      {hex("41 00 00 41"), {{0x41, 2}, {0x4100, 2}}},
      {hex("3D D8 00 DE"), {{0x1F600, 4}}},
      {hex("FF FE 3D D8 00 DE"), {{st, 2}, {0x1F600, 4}}},
      {hex("FE FF D8 3D DE 00"), {{st, 2}, {0x1F600, 4}}},
      // After the start a mark is a character, or no character.
      {hex("FE FF FE FF"), {{st, 2}, {0xFEFF, 2}}},
      {hex("FF FE FF FE"), {{st, 2}, {0xFEFF, 2}}},
      {hex("41 00 FE FF 42 00"), {{0x41, 2}, {bad, 2}, {0x42, 2}}},
      {hex("41 00 FF FE"), {{0x41, 2}, {0xFEFF, 2}}},
      // An error after the mark is the unit's alone.
      {hex("FE FF DC 00 00 41"), {{st, 2}, {bad, 2}, {0x41, 2}}},
      {hex("00 DC FE FF 00 41"), {{bad, 2}, {bad, 2}, {0x4100, 2}}},
      // A text may end right after its mark.
      {hex("FE FF"), {{st, 2}}},
      {hex("FE"), {{UCS_NO_CHAR, 0}}},
      {hex("FF FE 41"), {{st, 2}, {UCS_NO_CHAR, 0}}},
      {hex("FE FF D8 3D DE"), {{st, 2}, {UCS_NO_CHAR, 0}}},
  };
  for (const row& r : rows) replay_decode("utf-16", r.in, r.steps);
}

TEST(Utf16, ResetReadsAMarkAgain) {
  scheme s("utf-16");
  ASSERT_TRUE(s);
  const bytes in = hex("FF FE 41 00");
  for (int i = 0; i < 2; ++i) {
    auto* p = reinterpret_cast<const unsigned char*>(in.data());
    uint32_t left = 4;
    EXPECT_EQ(qel_iconv_ces_decode(s.get(), &p, &left), 0x41u);
    s.reset();
  }
}

TEST(Utf16, RandomTextRoundTrips) {
  text t = random_bmp_text(16, 300, [](uint32_t) { return true; });
  for (uint32_t u : {0x10000u, 0x1F600u, 0x10FFFFu, 0xFEFFu}) t.push_back(u);
  for (const char* name : {"utf-16", "utf-16be", "utf-16le"}) {
    round_trip(name, t);
    iconv_round_trip(name, t);
  }
  // A text that begins with U+FEFF keeps it behind the mark.
  t.insert(t.begin(), 0xFEFF);
  round_trip("utf-16", t);
}

}  // namespace
