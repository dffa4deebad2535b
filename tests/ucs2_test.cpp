// SPDX-License-Identifier: MIT
// iso-10646-ucs-2 and ucs-2-marked: byte-order marks where a text starts, units in both
// orders.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* ucs2 = "iso-10646-ucs-2";

TEST(Ucs2, Facts) { expect_facts(ucs2, {"iso-10646-ucs-2", "csUnicode", "ucs-2"}, 8, 0); }

TEST(Ucs2, Encode) {
  // The mark comes with the first character written, once per instance (and again after
  // reset, which the replay checks); it needs the room of both. U+FFFE would read back as
  // invalid input.
  replay_encode(ucs2, {put(0x41, hex("FE FF 00 41")), put(0x41, hex("00 41")),
                       put(0xFEFF, hex("FE FF")), reject(0xFFFE), flush()});
  // No mark for an empty text; a refused value changes nothing.
  replay_encode(ucs2, {flush()});
  replay_encode(
      ucs2, {reject(0x10000), reject(0xFFFFFFFF), reject(0xFFFE), flush(),
             put(0xE9, hex("FE FF 00 E9")), reject(0x10FFFF), put(0x20AC, hex("20 AC")), flush()});
}

TEST(Ucs2, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const uint32_t st = UCS_STATE_ONLY;
  const row rows[] = {
      {hex("00 41"), {{0x41, 2}}},  // no mark: high byte first
      // A mark where the text starts is consumed alone.
      {hex("FE FF 00 41"), {{st, 2}, {0x41, 2}}},
      {hex("FF FE 41 00 42 00"), {{st, 2}, {0x41, 2}, {0x42, 2}}},
      {hex("FE FF"), {{st, 2}}},
      {hex("FF FE 41"), {{st, 2}, {UCS_NO_CHAR, 0}}},
      {hex("FE"), {{UCS_NO_CHAR, 0}}},
      // Anywhere else FE FF is U+FEFF and FF FE the non-character U+FFFE, in either order.
      {hex("00 41 FE FF 00 42"), {{0x41, 2}, {0xFEFF, 2}, {0x42, 2}}},
      {hex("00 41 FF FE 00 42"), {{0x41, 2}, {UCS_BAD_CHAR, 2}, {0x42, 2}}},
      {hex("FE FF FE FF"), {{st, 2}, {0xFEFF, 2}}},
      {hex("FF FE FF FE 41 00 FE FF"), {{st, 2}, {0xFEFF, 2}, {0x41, 2}, {UCS_BAD_CHAR, 2}}},
      // 0xFFFF would read as "nothing consumed"; it is no character. After a mark the error
      // is the unit's alone.
      {hex("FF FF 00 41"), {{UCS_BAD_CHAR, 2}, {0x41, 2}}},
      {hex("FE FF FF FF"), {{st, 2}, {UCS_BAD_CHAR, 2}}},
      {hex("00 41 00"), {{0x41, 2}, {UCS_NO_CHAR, 0}}},
      {hex("41"), {{UCS_NO_CHAR, 0}}},
      {hex("D8 3D DE 00"), {{0xD83D, 2}, {0xDE00, 2}}},  // units, not pairs
  };
  for (const row& r : rows) replay_decode(ucs2, r.in, r.steps);
}

// A zero-width no-break space in the middle of a text survives the round trip.
TEST(Ucs2, NoBreakSpaceInTheTextSurvives) {
  const bytes text =
      "A\xEF\xBB\xBF"
      "B";
  const bytes written = convert(ucs2, "utf-8", text);
  EXPECT_EQ(show(written), show(hex("FE FF 00 41 FE FF 00 42")));
  EXPECT_EQ(convert("utf-8", ucs2, written), text);
  EXPECT_EQ(convert("utf-8", ucs2, hex("FF FE 41 00 FF FE 42 00")), text);
}

TEST(Ucs2, CharacterAboveThePlaneIsOneTheTargetLacks) {
  qel_iconv_t cd = qel_iconv_open(ucs2, "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  bytes in = hex("41 F0 9F 98 80 42");
  char out[16];
  char* ip = in.data();
  char* op = out;
  size_t il = in.size(), ol = sizeof out;
  qel_iconv_status st{};
  errno = 0;
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, 0, &st), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(st.ucs, 0x1F600u);
  EXPECT_EQ(ip - in.data(), 1);  // left at the character
  EXPECT_EQ(show(bytes(out, op - out)), show(hex("FE FF 00 41")));
  qel_iconv_close(cd);
}

TEST(Ucs2, RandomTextRoundTrips) {
  const text t = random_bmp_text(2, 300, [](uint32_t) { return true; });
  round_trip(ucs2, t);
  iconv_round_trip(ucs2, t);
}

// ucs-2-marked, the system iconv's UNICODE: as iso-10646-ucs-2, but in the machine's order
// (the rows are a little-endian machine's) and without surrogates.
TEST(Ucs2Marked, MachineOrderAfterTheMark) {
  if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
    GTEST_SKIP() << "the rows are written in a little-endian machine's order";
  const char* marked = "ucs-2-marked";
  expect_facts(marked, {"ucs-2-marked"}, 8, 0);
  replay_encode(
      marked, {put(0x41, hex("FF FE 41 00")), put(0x20AC, hex("AC 20")), put(0xFEFF, hex("FF FE")),
               reject(0xD800), reject(0x10000), reject(0xFFFE), flush()});
  replay_encode(marked, {reject(0xDC00), flush(), put(0xE9, hex("FF FE E9 00")), flush()});
  const uint32_t st = UCS_STATE_ONLY;
  const struct {
    bytes in;
    std::vector<step> steps;
  } rows[] = {
      {hex("41 00 AC 20"), {{0x41, 2}, {0x20AC, 2}}},  // no mark: the machine's order
      {hex("FE FF 00 41"), {{st, 2}, {0x41, 2}}},
      {hex("FF FE 41 00"), {{st, 2}, {0x41, 2}}},
      {hex("41 00 FF FE FE FF"), {{0x41, 2}, {0xFEFF, 2}, {UCS_BAD_CHAR, 2}}},
      {hex("3D D8 00 DE"), {{UCS_BAD_CHAR, 2}, {UCS_BAD_CHAR, 2}}},  // no pairs, no units
      {hex("FF"), {{UCS_NO_CHAR, 0}}},
  };
  for (const auto& r : rows) replay_decode(marked, r.in, r.steps);
}

}  // namespace
