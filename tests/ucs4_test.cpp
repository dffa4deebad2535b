// iso-10646-ucs-4: byte-order marks in both directions; every 32-bit value passes.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* ucs4 = "iso-10646-ucs-4";

TEST(Ucs4, Facts) { expect_facts(ucs4, {"iso-10646-ucs-4", "ucs-4", "ucs4"}, 8, 0); }

TEST(Ucs4, Encode) {
  replay_encode(ucs4, {put(0x41, hex("00 00 FE FF 00 00 00 41")), put(0x10000, hex("00 01 00 00")),
                       put(0x12345678, hex("12 34 56 78")), put(0xFFFFFFFF, hex("FF FF FF FF")),
                       put(0xFFFE, hex("00 00 FF FE")), put(0xFEFF, hex("00 00 FE FF")), flush()});
  replay_encode(ucs4, {flush()});  // no mark for an empty text
  replay_encode(ucs4, {flush(), put(0x10FFFF, hex("00 00 FE FF 00 10 FF FF")), flush()});
}

TEST(Ucs4, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const row rows[] = {
      {hex("00 00 00 41"), {{0x41, 4}}},
      {hex("00 00 FE FF 00 00 00 41"), {{0x41, 8}}},
      // Low byte first from the mark on: the next unit reads as 0x41000000.
      {hex("FF FE 00 00 41 00 00 00 00 00 00 41"), {{0x41, 8}, {0x41000000, 4}}},
      {hex("00 01 F6 00 FF FE 00 00 00 F6 01 00 00 00 FE FF 80 00 00 00"),
       {{0x1F600, 4}, {0x1F600, 8}, {0x80000000, 8}}},
      {hex("00 00 FF FE"), {{0xFFFE, 4}}},  // the reversed mark as a unit: no mark
      {hex("00 00 FE FF 00 00 FE FF"), {{0xFEFF, 8}}},
      // 0x0000FFFF would read as "nothing consumed"; it is no character.
      {hex("00 00 FF FF 00 00 00 41"), {{UCS_BAD_CHAR, 4}, {0x41, 4}}},
      {hex("00 00 FE FF"), {{UCS_NO_CHAR, 0}}},
      {hex("FF FE 00 00 41 00 00"), {{UCS_NO_CHAR, 0}}},
      {hex("00 00 00 41 00 00 00"), {{0x41, 4}, {UCS_NO_CHAR, 0}}},
  };
  for (const row& r : rows) replay_decode(ucs4, r.in, r.steps);
}

TEST(Ucs4, RandomTextRoundTrips) {
  const text t = random_bmp_text(4, 300, [](uint32_t u) { return u != 0xFEFF; });
  round_trip(ucs4, t);
  iconv_round_trip(ucs4, t);
  // Beyond the Basic Multilingual Plane and the UCS code space alike.
  round_trip(ucs4, {0x10000, 0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE});
}

}  // namespace
