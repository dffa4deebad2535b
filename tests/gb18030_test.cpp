// SPDX-License-Identifier: MIT
// gb18030 and gbk against the WHATWG Encoding Standard: every two-byte pointer, every
// four-byte pointer and every code point, checked with the Standard's algorithms written
// here over its index files (read at test time, not through the generated table); the
// decoder's error cases and the encoders' rules as rows replayed at every split and room.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/whatwg_index.hpp"

namespace {

using scheme_replay::flush;
using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;
constexpr const char* schemes[] = {"gb18030", "gbk"};

// The Standard's gb18030 algorithms over its two indexes.
struct standard {
  std::map<uint32_t, uint32_t> two_byte;              // pointer -> code point
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // (pointer, code point), ascending
  std::map<uint32_t, uint32_t> first_pointer;         // code point -> its first two-byte pointer

  bool load(std::string* why) {
    for (const char* name : {"gb18030", "gb18030-ranges"})
      if (!whatwg::read_index(name)) {
        *why = whatwg::missing(name);
        return false;
      }
    two_byte = *whatwg::read_index("gb18030");
    auto r = *whatwg::read_index("gb18030-ranges");
    ranges.assign(r.begin(), r.end());
    for (const auto& [p, u] : two_byte) first_pointer.emplace(u, p);
    return true;
  }

  // The index gb18030 ranges code point, or UCS_BAD_CHAR where it is null; U+FFFE and
  // U+FFFF are reserved values here, so their codes read as invalid.
  // What the encoder writes for `u`; empty where it answers an error.
  std::string encode(uint32_t u, bool gbk) const {
    static const std::map<uint32_t, std::string> side = {
        {0xE78D, "\xA6\xD9"}, {0xE78E, "\xA6\xDA"}, {0xE78F, "\xA6\xDB"}, {0xE790, "\xA6\xDC"},
        {0xE791, "\xA6\xDD"}, {0xE792, "\xA6\xDE"}, {0xE793, "\xA6\xDF"}, {0xE794, "\xA6\xEC"},
        {0xE795, "\xA6\xED"}, {0xE796, "\xA6\xF3"}, {0xE81E, "\xFE\x59"}, {0xE826, "\xFE\x61"},
        {0xE82B, "\xFE\x66"}, {0xE82C, "\xFE\x67"}, {0xE832, "\xFE\x6D"}, {0xE843, "\xFE\x7E"},
        {0xE854, "\xFE\x90"}, {0xE864, "\xFE\xA0"}};
    if (u < 0x80) return std::string(1, char(u));
    if (u == 0xE5E5) return "";
    if (gbk && u == 0x20AC) return "\x80";
    if (auto s = side.find(u); s != side.end()) return s->second;
    if (auto f = first_pointer.find(u); f != first_pointer.end()) {
      uint32_t trail = f->second % 190;
      return {char(f->second / 190 + 0x81), char(trail + (trail < 0x3F ? 0x40 : 0x41))};
    }
    if (gbk) return "";
    uint32_t pointer = 7457;
    if (u != 0xE7C7) {
      auto last = std::upper_bound(ranges.begin(), ranges.end(), u,
                                   [](uint32_t v, const auto& r) { return v < r.second; }) -
                  1;
      pointer = last->first + u - last->second;
    }
    return {char(pointer / 12600 + 0x81), char(pointer % 12600 / 1260 + 0x30),
            char(pointer % 1260 / 10 + 0x81), char(pointer % 10 + 0x30)};
  }
};

const standard* the_standard(std::string* why) {
  static standard s;
  static std::string reason;
  static bool ok = s.load(&reason);
  *why = reason;
  return ok ? &s : nullptr;
}

// One decode call on all of `in`: the value and the bytes consumed.
step decode_one(ces_instance* ces, const std::string& in) {
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
  return {u, uint32_t(in.size()) - left};
}

// One encode call with ample room: the bytes, or "-1" when it cannot be written.
std::string encode_one(ces_instance* ces, uint32_t u) {
  unsigned char buf[8];
  unsigned char* o = buf;
  uint32_t room = sizeof buf;
  int r = qel_iconv_ces_encode(ces, u, &o, &room);
  if (r != 1) return r == -1 ? "" : "?";
  return std::string(reinterpret_cast<char*>(buf), size_t(o - buf));
}

std::string four(uint32_t pointer) {
  return {char(pointer / 12600 + 0x81), char(pointer % 12600 / 1260 + 0x30),
          char(pointer % 1260 / 10 + 0x81), char(pointer % 10 + 0x30)};
}

TEST(gb18030, every_two_byte_code_reads_as_the_index_says) {
  std::string why;
  const standard* std_ = the_standard(&why);
  if (!std_) GTEST_SKIP() << why;
  ASSERT_EQ(std_->two_byte.size(), 23940u);
  for (const char* name : schemes) {
    SCOPED_TRACE(name);
    scheme_replay::scheme s(name);
    ASSERT_TRUE(s);
    const std::map<uint32_t, uint32_t>& index = std_->two_byte;
    int wrong = 0;
    // Every lead byte with every trail byte: a code of the index, or the error the Standard
    // gives, with what it consumes (an ASCII trail byte is left to be read again).
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        if (trail >= 0x30 && trail <= 0x39) continue;  // a four-byte code begins
        int32_t pointer =
            trail >= 0x40 && trail <= 0x7E   ? int32_t((lead - 0x81) * 190 + trail - 0x40)
            : trail >= 0x80 && trail <= 0xFE ? int32_t((lead - 0x81) * 190 + trail - 0x41)
                                             : -1;
        step want = pointer >= 0 && index.count(pointer) ? step{index.at(pointer), 2}
                                                         : step{bad, trail < 0x80 ? 1u : 2u};
        step got = decode_one(s.get(), {char(lead), char(trail)});
        if ((got.value != want.value || got.used != want.used) && ++wrong <= 10)
          ADD_FAILURE() << scheme_replay::show(std::string{char(lead), char(trail)}) << " reads "
                        << scheme_replay::show_ucs(got.value) << " (" << got.used << "), want "
                        << scheme_replay::show_ucs(want.value) << " (" << want.used << ")";
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(gb18030, every_four_byte_pointer_reads_as_the_ranges_say) {
  std::string why;
  const standard* std_ = the_standard(&why);
  if (!std_) GTEST_SKIP() << why;
  ASSERT_EQ(std_->ranges.size(), 207u);
  // The ranges lookup of the Standard, walked in pointer order rather than searched.
  for (const char* name : schemes) {
    SCOPED_TRACE(name);
    scheme_replay::scheme s(name);
    ASSERT_TRUE(s);
    int wrong = 0;
    size_t run = 0;
    // Every pointer the four bytes can spell: 126 * 10 * 126 * 10.
    for (uint32_t pointer = 0; pointer < 126u * 10 * 126 * 10; ++pointer) {
      while (run + 1 < std_->ranges.size() && std_->ranges[run + 1].first <= pointer) ++run;
      uint32_t want = bad;
      if (pointer == 7457) {
        want = 0xE7C7;
      } else if (!((pointer > 39419 && pointer < 189000) || pointer > 1237575)) {
        want = std_->ranges[run].second + pointer - std_->ranges[run].first;
        if (want == 0xFFFE || want == 0xFFFF) want = bad;  // reserved values here
      }
      step got = decode_one(s.get(), four(pointer));
      if ((got.value != want || got.used != 4) && ++wrong <= 10)
        ADD_FAILURE() << "pointer " << pointer << " " << scheme_replay::show(four(pointer))
                      << " reads " << scheme_replay::show_ucs(got.value) << " (" << got.used
                      << "), want " << scheme_replay::show_ucs(want);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(gb18030, every_code_point_is_written_as_the_encoders_say) {
  std::string why;
  const standard* std_ = the_standard(&why);
  if (!std_) GTEST_SKIP() << why;
  for (const char* name : schemes) {
    SCOPED_TRACE(name);
    const bool gbk = std::string(name) == "gbk";
    scheme_replay::scheme s(name);
    ASSERT_TRUE(s);
    int wrong = 0;
    for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
      if ((u >= 0xD800 && u < 0xE000) || u == 0xFFFE || u == 0xFFFF) continue;
      std::string want = std_->encode(u, gbk), got = encode_one(s.get(), u);
      if (got != want && ++wrong <= 10)
        ADD_FAILURE() << scheme_replay::show_ucs(u) << " writes " << scheme_replay::show(got)
                      << ", want " << scheme_replay::show(want);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Decoder rows: the error cases of the Standard's decoder, and what each consumes.
TEST(gb18030, decoder_rows) {
  struct row {
    const char* bytes;
    std::vector<step> steps;
  };
  const row rows[] = {
      {"41 80 FF 42", {{'A', 1}, {0x20AC, 1}, {bad, 1}, {'B', 1}}},
      {"81 40 FE FE", {{0x4E02, 2}, {0xE4C5, 2}}},
      {"A1 A1 A3 A0", {{0x3000, 2}, {0x3000, 2}}},    // two codes, one value
      {"A6 D9", {{0xFE10, 2}}},                       // no longer the private-use value
      {"81 7F 41", {{bad, 1}, {0x7F, 1}, {'A', 1}}},  // an ASCII trail is read again
      {"81 20", {{bad, 1}, {' ', 1}}},
      {"81 FF 41", {{bad, 2}, {'A', 1}}},  // a non-ASCII bad trail goes with the lead
      {"81 80", {{0x4E90, 2}}},
      {"81 30 81 30", {{0x80, 4}}},
      {"84 31 A4 37", {{0xFFFD, 4}}},
      {"84 31 A4 38 84 31 A4 39", {{bad, 4}, {bad, 4}}},  // U+FFFE, U+FFFF: reserved here
      {"84 31 A5 30", {{bad, 4}}},                        // pointer 39420: no code point
      {"90 30 81 30 E3 32 9A 35", {{0x10000, 4}, {0x10FFFF, 4}}},
      {"E3 32 9A 36 FE 39 FE 39", {{bad, 4}, {bad, 4}}},  // beyond U+10FFFF
      {"81 35 F4 37", {{0xE7C7, 4}}},
      {"81 30 41", {{bad, 1}, {'0', 1}, {'A', 1}}},        // third byte cannot be one
      {"81 30 81 41", {{bad, 1}, {'0', 1}, {0x4E04, 2}}},  // fourth byte cannot be one
      {"81 30 FF 30", {{bad, 1}, {'0', 1}, {bad, 1}, {'0', 1}}},
      {"81", {{more, 0}}},
      {"41 81 30", {{'A', 1}, {more, 0}}},
      {"81 30 81", {{more, 0}}},
  };
  for (const char* name : schemes)
    for (const row& r : rows) scheme_replay::replay_decode(name, hex(r.bytes), r.steps);
}

TEST(gb18030, encoder_rows) {
  scheme_replay::replay_encode(
      "gb18030",
      {put('A', "A"), put(0x20AC, hex("A2 E3")), put(0x3000, hex("A1 A1")), reject(0xE5E5),
       put(0xE78D, hex("A6 D9")), put(0xFE10, hex("A6 D9")), put(0x80, hex("81 30 81 30")),
       put(0xE7C7, hex("81 35 F4 37")), put(0x10FFFF, hex("E3 32 9A 35")), reject(0xD800),
       reject(0xFFFE), reject(0x110000), flush()});
  scheme_replay::replay_encode(
      "gbk", {put('A', "A"), put(0x20AC, hex("80")), put(0x3000, hex("A1 A1")), reject(0xE5E5),
              put(0xE78D, hex("A6 D9")), reject(0x80), reject(0xE7C7), reject(0x10000), flush()});
}

TEST(gb18030, round_trips_through_qel_iconv) {
  auto keep = [](uint32_t u) { return u != 0xE5E5 && (u < 0xE78D || u > 0xE864); };
  const scheme_replay::text chars = scheme_replay::random_bmp_text(18030, 300, keep);
  scheme_replay::round_trip("gb18030", chars);
  scheme_replay::iconv_round_trip("gb18030", chars);
  scheme_replay::text supplementary = {'a', 0x10000, 0x4E00, 0x1F600, 0x10FFFF, 0x80, 'z'};
  scheme_replay::iconv_round_trip("gb18030", supplementary);
}

}  // namespace
