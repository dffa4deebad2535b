// iso-10646-ucs-2: byte-order marks in both directions, units in both orders.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* ucs2 = "iso-10646-ucs-2";

TEST(Ucs2, Facts) { expect_facts(ucs2, {"iso-10646-ucs-2", "csUnicode", "ucs-2"}, 8, 0); }

TEST(Ucs2, Encode) {
  // The mark comes with the first character written, once per instance (and again after
  // reset, which the replay checks); it needs the room of both.
  replay_encode(ucs2, {put(0x41, hex("FE FF 00 41")), put(0x41, hex("00 41")),
                       put(0xFEFF, hex("FE FF")), put(0xFFFE, hex("FF FE")), flush()});
  // No mark for an empty text; a refused value changes nothing.
  replay_encode(ucs2, {flush()});
  replay_encode(ucs2, {reject(0x10000), reject(0xFFFFFFFF), flush(), put(0xE9, hex("FE FF 00 E9")),
                       reject(0x10FFFF), put(0x20AC, hex("20 AC")), flush()});
}

TEST(Ucs2, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const row rows[] = {
      {hex("00 41"), {{0x41, 2}}},  // no mark: high byte first
      {hex("FE FF 00 41"), {{0x41, 4}}},
      {hex("FF FE 41 00 42 00"), {{0x41, 4}, {0x42, 2}}},
      // A mark anywhere switches the order from there on.
      {hex("00 41 FF FE 42 00 43 00 FE FF 00 44 00 45"),
       {{0x41, 2}, {0x42, 4}, {0x43, 2}, {0x44, 4}, {0x45, 2}}},
      // One mark per call: the pair after a mark is a character whatever it is.
      {hex("FE FF FE FF"), {{0xFEFF, 4}}},
      {hex("FE FF FF FE"), {{0xFFFE, 4}}},
      // 0xFFFF would read as "nothing consumed"; it is no character.
      {hex("FF FF 00 41"), {{UCS_BAD_CHAR, 2}, {0x41, 2}}},
      // A mark is never returned alone, so one at the end waits for more.
      {hex("FE FF"), {{UCS_NO_CHAR, 0}}},
      {hex("FF FE 41"), {{UCS_NO_CHAR, 0}}},
      {hex("00 41 00"), {{0x41, 2}, {UCS_NO_CHAR, 0}}},
      {hex("41"), {{UCS_NO_CHAR, 0}}},
      {hex("D8 3D DE 00"), {{0xD83D, 2}, {0xDE00, 2}}},  // units, not pairs
  };
  for (const row& r : rows) replay_decode(ucs2, r.in, r.steps);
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
  // U+FEFF and U+FFFE would be read as marks.
  const text t = random_bmp_text(2, 300, [](uint32_t u) { return u != 0xFEFF; });
  round_trip(ucs2, t);
  iconv_round_trip(ucs2, t);
}

}  // namespace
