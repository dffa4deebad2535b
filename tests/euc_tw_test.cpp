// SPDX-License-Identifier: MIT
// euc-tw: the host's EUC engine over CNS 11643 planes 1 to 7 and 15, two of them behind
// two-byte prefixes, on hand-made bytes (replayed with every input split and output room),
// every code of every plane both ways against the system iconv, and Traditional Chinese
// prose against the system iconv and ICU's uconv.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/iconv_pair.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::show;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;
constexpr const char* name = "euc-tw";

TEST(euc_tw, facts) { scheme_replay::expect_facts(name, {"euc-tw"}, 8, 0); }

// Plane 1 plain and behind 0x8E 0xA1; the other planes behind 0x8E and the byte naming them.
// A plane the scheme lacks is one bad character of four bytes; a byte outside 0xA1..0xFE
// ends the bad character before it, so that ASCII after a cut sequence reads as itself.
TEST(euc_tw, decode_rows) {
  struct decode_case {
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"41 C4 A1 8E A1 C4 A1", {{0x41, 1}, {0x4E00, 2}, {0x4E00, 4}}},
      {"8E A2 A1 A1 8E A3 A1 A1", {{0x4E42, 4}, {0x4E28, 4}}},
      {"8E A4 A1 A1 8E AF A1 A1", {{0x20086, 4}, {0x20002, 4}}},  // beyond the BMP
      {"8E", {{more, 0}}},
      {"8E A3", {{more, 0}}},
      {"8E A3 A1", {{more, 0}}},
      {"C4", {{more, 0}}},
      {"8E A8 A1 A1 41", {{bad, 4}, {0x41, 1}}},  // no plane 8
      {"8E A8 A1 41", {{bad, 3}, {0x41, 1}}},
      {"8E 41", {{bad, 1}, {0x41, 1}}},
      {"8E A2 41 41", {{bad, 2}, {0x41, 1}, {0x41, 1}}},
      {"8E A3 A1 0A", {{bad, 3}, {0x0A, 1}}},
      {"C4 41", {{bad, 1}, {0x41, 1}}},
      {"FE FE 8E A2 FE FE", {{bad, 2}, {bad, 4}}},  // unassigned codes
      {"8F A1 A1 80 A0 FF", {{bad, 1}, {0x3000, 2}, {bad, 1}, {bad, 1}, {bad, 1}}},  // no SS3
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(name, hex(c.bytes), c.steps);
}

TEST(euc_tw, encode_rows) {
  scheme_replay::replay_encode(
      name, {put(0x41, hex("41")), put(0x4E00, hex("C4 A1")),  // plane 1 without prefix
             put(0x4E42, hex("8E A2 A1 A1")), put(0x4E28, hex("8E A3 A1 A1")),
             put(0x20086, hex("8E A4 A1 A1")), put(0x20002, hex("8E AF A1 A1")), reject(0x80),
             reject(0x20AC), reject(0x10000), reject(0x110000), scheme_replay::flush()});
}

// Every code of every plane (9 x 8836 codes): what the system reads for it, and what it writes for
// the value; and no value the system writes that we do not, in the BMP and the supplementary planes
// of ideographs.
TEST(euc_tw, every_code_both_ways_against_the_system_iconv) {
  // Each system name of the table opens this module.
  for (const char* system_name : {"EUC-TW", "EUCTW", "OSF0005000a"}) {
    SCOPED_TRACE(system_name);
    qel::test::iconv_pair sys(system_name, true), ours(system_name, false);
    if (!sys.ok()) GTEST_SKIP() << "the system iconv has no " << system_name;
    ASSERT_TRUE(ours.ok());
    int shown = 0, mapped = 0;
    std::vector<bool> ours_writes(0x30000);
    for (int plane : {0, 1, 2, 3, 4, 5, 6, 7, 15}) {  // 0: plane 1 without prefix
      const std::string prefix = plane ? std::string("\x8E") + char(0xA0 + plane) : "";
      for (unsigned hi = 0xA1; hi <= 0xFE; ++hi)
        for (unsigned lo = 0xA1; lo <= 0xFE; ++lo) {
          const std::string code = prefix + char(hi) + char(lo);
          auto a = ours.decode(code), b = sys.decode(code);
          if (a != b && shown++ < 20) ADD_FAILURE() << "reading " << show(code) << " differs";
          if (!a || a->size() != 1) continue;
          ++mapped;
          const uint32_t u = (*a)[0];
          ours_writes[u] = true;
          // A value of two planes (some of plane 3 are plane 1's too) is written by the first.
          auto wa = ours.encode(*a), wb = sys.encode(*a);
          if (wa != wb && shown++ < 20) ADD_FAILURE() << "writing U+" << std::hex << u;
          if (!wa || ours.decode(*wa) != a) ADD_FAILURE() << "U+" << std::hex << u << " not back";
        }
    }
    EXPECT_EQ(mapped, 5867 * 2 + 7650 + 6394 + 7286 + 8601 + 6386 + 6537 + 6721);
    for (uint32_t u = 0x80; u < 0x30000; ++u) {
      if (ours_writes[u] || (u >= 0xD800 && u < 0xE000)) continue;
      if (auto w = sys.encode({u}); w && shown++ < 20)
        ADD_FAILURE() << "the system writes U+" << std::hex << u << " as " << show(*w);
    }
    EXPECT_EQ(shown, 0);
  }
}

std::string read_text(const char* file) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/text/" + file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(euc_tw, traditional_chinese_as_the_peers_write_and_read_it) {
  // The prose, and a line of characters of planes 3, 4 and 15.
  const std::string utf8 = read_text("zh-hant.txt") + "丨 𠂆 𠀂\n";
  ASSERT_GT(utf8.size(), 100u);
  const scheme_replay::text chars = system_iconv::utf8_chars(utf8);
  const std::string ours = scheme_replay::encode_text(name, chars);
  int compared = 0;
  for (const char* tool : {"iconv", "uconv"}) {
    auto theirs = system_iconv::convert(tool, "UTF-8", "EUC-TW", utf8);
    auto back = system_iconv::convert(tool, "EUC-TW", "UTF-8", ours);
    if (!theirs.ran || !back.ran) continue;
    ++compared;
    EXPECT_TRUE(theirs.ok && back.ok) << tool;
    EXPECT_TRUE(ours == theirs.out) << tool << " writes otherwise";
    EXPECT_EQ(back.out, utf8) << tool << " reads otherwise";
  }
  if (!compared) GTEST_SKIP() << "no peer knows EUC-TW here";
  scheme_replay::round_trip(name, chars);
  scheme_replay::iconv_round_trip(name, chars);
}

}  // namespace
