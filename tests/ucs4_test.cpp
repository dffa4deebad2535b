// SPDX-License-Identifier: MIT
// iso-10646-ucs-4: byte-order marks where a text starts; every other 32-bit value passes.
#include "support/scheme_replay.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* ucs4 = "iso-10646-ucs-4";

TEST(Ucs4, Facts) { expect_facts(ucs4, {"iso-10646-ucs-4", "ucs-4", "ucs4"}, 8, 0); }

TEST(Ucs4, Encode) {
  // U+FFFE and 0xFFFFFFFF would read back as invalid input.
  replay_encode(ucs4, {put(0x41, hex("00 00 FE FF 00 00 00 41")), put(0x10000, hex("00 01 00 00")),
                       put(0x12345678, hex("12 34 56 78")), reject(0xFFFFFFFF), reject(0xFFFE),
                       put(0xFFFFFFFE, hex("FF FF FF FE")), put(0xFEFF, hex("00 00 FE FF")),
                       flush()});
  replay_encode(ucs4, {flush()});  // no mark for an empty text
  replay_encode(ucs4, {flush(), put(0x10FFFF, hex("00 00 FE FF 00 10 FF FF")), flush()});
}

TEST(Ucs4, Decode) {
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const uint32_t st = UCS_STATE_ONLY;
  const row rows[] = {
      {hex("00 00 00 41"), {{0x41, 4}}},
      // A mark where the text starts is consumed alone; low byte first from it on.
      {hex("00 00 FE FF 00 00 00 41"), {{st, 4}, {0x41, 4}}},
      {hex("FF FE 00 00 41 00 00 00 00 00 00 41"), {{st, 4}, {0x41, 4}, {0x41000000, 4}}},
      {hex("00 00 FE FF"), {{st, 4}}},
      {hex("FF FE 00 00 41 00 00"), {{st, 4}, {UCS_NO_CHAR, 0}}},
      // Anywhere else a mark is a character, or the value it reads as.
      {hex("00 01 F6 00 FF FE 00 00 00 00 FE FF 80 00 00 00"),
       {{0x1F600, 4}, {0xFFFE0000, 4}, {0xFEFF, 4}, {0x80000000, 4}}},
      {hex("00 00 FE FF 00 00 FE FF"), {{st, 4}, {0xFEFF, 4}}},
      // The host's special values are no characters; after a mark the error is the unit's.
      {hex("00 00 FF FE"), {{UCS_BAD_CHAR, 4}}},
      {hex("00 00 FF FF 00 00 00 41"), {{UCS_BAD_CHAR, 4}, {0x41, 4}}},
      {hex("FF FF FF FF 00 00 00 41"), {{UCS_BAD_CHAR, 4}, {0x41, 4}}},
      {hex("FF FE 00 00 FE FF 00 00"), {{st, 4}, {UCS_BAD_CHAR, 4}}},
      {hex("00 00 00 41 00 00 00"), {{0x41, 4}, {UCS_NO_CHAR, 0}}},
  };
  for (const row& r : rows) replay_decode(ucs4, r.in, r.steps);
}

TEST(Ucs4, RandomTextRoundTrips) {
  const text t = random_bmp_text(4, 300, [](uint32_t) { return true; });
  round_trip(ucs4, t);
  iconv_round_trip(ucs4, t);
  // Beyond the Basic Multilingual Plane and the UCS code space alike.
  round_trip(ucs4, {0x10000, 0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE});
}

}  // namespace
