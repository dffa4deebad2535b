// SPDX-License-Identifier: MIT
// iso-2022-jp-2 (RFC 1554): the host's ISO 2022 engine with several G0 sets and the ISO 8859
// upper halves behind single shift 2, on hand-made bytes (replayed with every input split and
// output room), every code of its sets both ways against the system iconv, and Japanese mail
// with Latin-1 and Greek runs against the system iconv, ICU's uconv and Python's codec.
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
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR, st = UCS_STATE_ONLY;
constexpr const char* name = "iso-2022-jp-2";

TEST(iso2022_jp2, facts) {
  scheme_replay::expect_facts(name, {"iso-2022-jp-2", "csISO2022JP2"}, 7, 0);
}

// Each designation is state only; a two-byte G0 set reads pairs of graphic bytes, while
// controls and space stay ASCII's; ESC N reads one byte 0x20..0x7F of the 96-character set in
// G2. The reader keeps G0 and G2 across line ends. ESC $ ( A is read as GB 2312 too
// (Python's codec writes it).
TEST(iso2022_jp2, decode_rows) {
  struct decode_case {
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"1B 24 42 46 7C 20 4B 5C 0A 38 6C 1B 28 42 41",
       {{st, 3}, {0x65E5, 2}, {0x20, 1}, {0x672C, 2}, {0x0A, 1}, {0x8A9E, 2}, {st, 3}, {0x41, 1}}},
      {"1B 24 40 21 21", {{st, 3}, {0x3000, 2}}},
      {"1B 28 4A 5C 7E 61", {{st, 3}, {0xA5, 1}, {0x203E, 1}, {0x61, 1}}},
      {"1B 28 49 31 5F", {{st, 3}, {0xFF71, 1}, {0xFF9F, 1}}},
      {"1B 24 28 44 2B 31", {{st, 4}, {0xE9, 2}}},
      {"1B 24 41 3C 72 1B 24 28 41 3C 72", {{st, 3}, {0x7B80, 2}, {st, 4}, {0x7B80, 2}}},
      {"1B 24 28 43 47 51", {{st, 4}, {0xD55C, 2}}},
      {"1B 2E 41 1B 4E 69 0A 1B 4E 20 1B 4E 7F",
       {{st, 3}, {0xE9, 3}, {0x0A, 1}, {0xA0, 3}, {0xFF, 3}}},
      {"1B 2E 46 1B 4E 24 1B 4E 41", {{st, 3}, {0x20AC, 3}, {0x0391, 3}}},
      {"1B 4E 69", {{bad, 2}, {0x69, 1}}},  // nothing in G2
      {"1B 2E 41 1B 4E 0A", {{st, 3}, {bad, 2}, {0x0A, 1}}},
      {"1B 2E 41 1B 4E", {{st, 3}, {more, 0}}},
      {"1B 24 42 46", {{st, 3}, {more, 0}}},
      {"1B 24 42 46 0A", {{st, 3}, {bad, 1}, {0x0A, 1}}},
      {"1B 24 28", {{more, 0}}},
      {"1B 28 49 60", {{st, 3}, {bad, 1}}},
      {"1B 24 29 43 0E", {{bad, 1}, {0x24, 1}, {0x29, 1}, {0x43, 1}, {bad, 1}}},  // KR's, not here
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(name, hex(c.bytes), c.steps);
}

// The set in G0 is kept while it has the characters, and so is the upper half in G2; else the
// first in the system's order (Roman, JIS X 0208, JIS X 0212, the Latin-1 and Greek halves,
// GB 2312, KS C 5601, katakana).
// ESC ( B before CR, LF and the end; G2 is forgotten at a line end.
TEST(iso2022_jp2, encode_rows) {
  scheme_replay::replay_encode(
      name, {put(0x65E5, hex("1B 24 42 46 7C")),
             put(0x4E2D, hex("43 66")),  // JIS X 0208 has it: G0 stays
             put(0x7B80, hex("1B 24 41 3C 72")),
             put(0x4E2D, hex("56 50")),  // so does GB 2312
             put(0xE9, hex("28 26")),    // GB 2312's pinyin letters
             put(0x7E, hex("1B 28 42 7E")),
             put(0xE9, hex("1B 24 28 44 2B 31")),
             put(0x7E, hex("1B 28 42 7E")),  // the system writes JIS X 0212's 0x2237, U+FF5E
             put(0xA5, hex("1B 28 4A 5C")),
             put(0x61, hex("61")),  // Roman has it too
             put(0x0A, hex("1B 28 42 0A")),
             put(0xAD, hex("1B 2E 41 1B 4E 2D")),
             put(0xAD, hex("1B 4E 2D")),
             put(0xE9, hex("1B 4E 69")),  // G2's upper half before JIS X 0212
             put(0x20AC, hex("1B 2E 46 1B 4E 24")),
             put(0xAD, hex("1B 4E 2D")),  // the Greek half has it too
             put(0x0D, hex("0D")),
             put(0xAD, hex("1B 2E 41 1B 4E 2D")),
             put(0xD55C, hex("1B 24 28 43 47 51")),
             put(0xFF71, hex("1B 28 49 31")),
             reject(0x1B),
             reject(0x0E),
             reject(0x10000),
             reject(0x0E3F),
             scheme_replay::flush(hex("1B 28 42")),
             scheme_replay::flush()});
}

struct set_case {
  const char* what;
  std::string before;  // the designation (and single shift) before a code
  int bytes;           // 1 or 2
  unsigned first;      // the lowest byte value
  unsigned last;
};

// Every code of every set both ways: what the system reads, and what it writes for each value;
// and no value the system writes that we do not, but the C1 controls, which it writes behind
// ESC N as the C0 bytes (and reads so), though the 96 characters of an ISO 8859 upper half
// are all that follow ESC N in ISO 2022.
TEST(iso2022_jp2, every_code_both_ways_against_the_system_iconv) {
  qel::test::iconv_pair sys("ISO-2022-JP-2", true), ours(name, false);
  if (!sys.ok()) GTEST_SKIP() << "the system iconv has no ISO-2022-JP-2";
  ASSERT_TRUE(ours.ok());
  const set_case sets[] = {
      {"JIS X 0208", "\x1B$B", 2, 0x21, 0x7E},   {"JIS X 0212", "\x1B$(D", 2, 0x21, 0x7E},
      {"GB 2312", "\x1B$A", 2, 0x21, 0x7E},      {"KS C 5601", "\x1B$(C", 2, 0x21, 0x7E},
      {"Roman", "\x1B(J", 1, 0x21, 0x7E},        {"katakana", "\x1B(I", 1, 0x21, 0x5F},
      {"Latin-1", "\x1B.A\x1BN", 1, 0x20, 0x7F}, {"Greek", "\x1B.F\x1BN", 1, 0x20, 0x7F},
  };
  int shown = 0, mapped = 0;
  std::vector<bool> ours_writes(0x10000);
  for (const set_case& s : sets) {
    SCOPED_TRACE(s.what);
    for (unsigned hi = s.first; hi <= s.last; ++hi)
      for (unsigned lo = s.bytes == 2 ? 0x21 : 0; lo <= (s.bytes == 2 ? 0x7Eu : 0u); ++lo) {
        std::string code = s.before + char(hi);
        if (s.bytes == 2) code += char(lo);
        auto a = ours.decode(code), b = sys.decode(code);
        if (a != b && shown++ < 20) ADD_FAILURE() << "reading " << show(code) << " differs";
        if (!a || a->size() != 1 || (*a)[0] < 0x80) continue;
        ++mapped;
        const uint32_t u = (*a)[0];
        ours_writes[u] = true;
        auto wa = ours.encode(*a), wb = sys.encode(*a);
        if (wa != wb && shown++ < 20)
          ADD_FAILURE() << "U+" << std::hex << u << ": ours " << (wa ? show(*wa) : "none")
                        << ", the system's " << (wb ? show(*wb) : "none");
        if (!wa || ours.decode(*wa) != a) ADD_FAILURE() << "U+" << std::hex << u << " not back";
      }
  }
  EXPECT_GT(mapped, 6879 + 6067 + 7445 + 8227);
  for (uint32_t u = 0xA0; u < 0x10000; ++u) {
    if (ours_writes[u] || (u >= 0xD800 && u < 0xE000)) continue;
    if (auto w = sys.encode({u}); w && shown++ < 20)
      ADD_FAILURE() << "the system writes U+" << std::hex << u << " as " << show(*w);
  }
  EXPECT_EQ(shown, 0);
}

std::string read_text(const char* file) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/text/" + file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The system iconv writes the same bytes; ICU writes the Latin-1 and Greek letters JIS X 0212
// also has behind ESC N, and Python switches G0 back to the first set of its order where the
// set in G0 still has the character: both read ours, and we read theirs.
TEST(iso2022_jp2, japanese_mail_with_latin1_and_greek_as_the_peers_write_and_read_it) {
  const std::string utf8 = read_text("ja-mail.txt") +
                           "Re: café crème à Genève - Größe 1½, ¥1,280\n"
                           "Ελληνικά: άλφα, βήτα, Ωμέγα. 한국어 简体中文 ｶﾀｶﾅ\n";
  const auto chars = system_iconv::utf8_chars(utf8);
  const std::string ours = scheme_replay::encode_text(name, chars);
  int compared = 0;
  auto theirs = system_iconv::convert("iconv", "UTF-8", "ISO-2022-JP-2", utf8);
  if (theirs.ran) {
    ++compared;
    EXPECT_TRUE(theirs.ok);
    EXPECT_EQ(show(ours), show(theirs.out));
  }
  const std::string no_kana = utf8.substr(0, utf8.rfind(" ｶﾀｶﾅ")) + "\n";  // RFC 1554 has none
  const std::string ours_no_kana =
      scheme_replay::encode_text(name, system_iconv::utf8_chars(no_kana));
  struct peer {
    const char* who;
    system_iconv::result wrote, read;
    const std::string& text;
  };
  peer peers[] = {
      {"iconv", theirs, system_iconv::convert("iconv", "ISO-2022-JP-2", "UTF-8", ours), utf8},
      {"uconv", system_iconv::convert("uconv", "UTF-8", "ISO-2022-JP-2", no_kana),
       system_iconv::convert("uconv", "ISO-2022-JP-2", "UTF-8", ours_no_kana), no_kana},
      {"python", system_iconv::python_codec("iso2022_jp_2", false, no_kana),
       system_iconv::python_codec("iso2022_jp_2", true, ours_no_kana), no_kana},
  };
  for (const peer& p : peers) {
    if (!p.wrote.ran || !p.read.ran) continue;
    SCOPED_TRACE(p.who);
    ++compared;
    EXPECT_TRUE(p.wrote.ok && p.read.ok);
    EXPECT_EQ(p.read.out, p.text) << "reading ours";
    std::vector<uint32_t> values;
    for (const step& one : scheme_replay::decode_steps(name, p.wrote.out))
      if (one.value != st) values.push_back(one.value);
    EXPECT_EQ(values, system_iconv::utf8_chars(p.text)) << "reading theirs";
  }
  if (!compared) GTEST_SKIP() << "no peer knows ISO-2022-JP-2 here";
  scheme_replay::round_trip(name, chars);
  scheme_replay::iconv_round_trip(name, chars);
}

}  // namespace
