// SPDX-License-Identifier: MIT
// iso-2022-cn-ext: the host's ISO 2022 engine with single shift 3 and sets beyond the BMP,
// on hand-made bytes (replayed with every input split and output room), every code of its
// ten sets both ways against the system iconv, and text against the system iconv and ICU.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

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
constexpr const char* name = "iso-2022-cn-ext";

TEST(iso2022_cn_ext, facts) { scheme_replay::expect_facts(name, {"iso-2022-cn-ext"}, 7, 0); }

// ESC $ + I..M designate planes 3 to 7 to G3, ESC O shifts one character of it; SS2 and SO
// work as in iso-2022-cn, and ISO-IR-165 is a G1 set.
TEST(iso2022_cn_ext, decode_rows) {
  struct decode_case {
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"1B 24 2B 49 1B 4F 21 21 1B 4F 21 21", {{st, 4}, {0x4E28, 4}, {0x4E28, 4}}},  // plane 3
      {"1B 24 2B 4A 1B 4F 21 21", {{st, 4}, {0x20086, 4}}},  // plane 4, beyond the BMP
      {"1B 24 2B 4D 1B 4F 21 21", {{st, 4}, {0x20055, 4}}},  // plane 7
      {"1B 24 29 45 0E 21 69 2A 7E 0F", {{st, 4}, {st, 1}, {0xA2, 2}, {0x203E, 2}, {st, 1}}},
      {"1B 24 29 41 0E 1B 24 2B 49 1B 4F 21 21 56 50",
       {{st, 4}, {st, 1}, {st, 4}, {0x4E28, 4}, {0x4E2D, 2}}},  // SS3 keeps SO
      {"1B 4F 21 21", {{bad, 2}, {0x21, 1}, {0x21, 1}}},        // no G3 set
      {"1B 24 2B 49 1B 4F", {{st, 4}, {more, 0}}},
      {"1B 24 2B 49 1B 4F 21", {{st, 4}, {more, 0}}},
      {"1B 24 2B 49 1B 4F 0A", {{st, 4}, {bad, 2}, {0x0A, 1}}},
      {"1B 24 2B 49 1B 4F 21 0A", {{st, 4}, {bad, 3}, {0x0A, 1}}},
      {"1B 24 2B 4E 41", {{bad, 1}, {0x24, 1}, {0x2B, 1}, {0x4E, 1}, {0x41, 1}}},  // no plane 8
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(name, hex(c.bytes), c.steps);
}

// G3 is designated before its first character on each line and each of its characters
// follows ESC O; the order of the sets for a character several have is the system's; a
// character ASCII has is written as ASCII even when the set in G1 repeats it.
TEST(iso2022_cn_ext, encode_rows) {
  scheme_replay::replay_encode(
      name, {put(0x4E28, hex("1B 24 29 41 0E 58 2D")),  // GB 2312 has it too
             put(0x4E05, hex("1B 24 2B 49 1B 4F 21 25")), put(0x4E05, hex("1B 4F 21 25")),
             put(0x20086, hex("1B 24 2B 4A 1B 4F 21 21")),
             put(0x4E0F, hex("1B 24 2A 48 1B 4E 21 2D")),  // plane 2 before ISO-IR-165
             put(0x0A, hex("0F 0A")), put(0x4E05, hex("1B 24 2B 49 1B 4F 21 25")),
             put(0xA2, hex("1B 24 29 45 0E 21 69")), put(0x4E0F, hex("7A 21")),  // G1's set first
             put(0x203E, hex("2A 7E")),  // ISO-IR-165 before plane 1
             put(0x7E, hex("0F 7E")), put(0xFE30, hex("1B 24 29 47 0E 21 2B")),
             reject(0x20002),  // plane 15 is EUC-TW's only
             reject(0x1B), scheme_replay::flush(hex("0F")), scheme_replay::flush()});
}

// A set's codes as a text of the scheme.
struct set_case {
  const char* what;
  std::string before;  // designation and shift before the two bytes
  std::string after;
};

// Every code of every set both ways: what the system reads, and what it writes for each value
// (but for the SI it writes at the end of a text after an SS2 or SS3 character, which shifts
// nothing back); and no value the system writes that we do not.
TEST(iso2022_cn_ext, every_code_both_ways_against_the_system_iconv) {
  qel::test::iconv_pair sys("ISO-2022-CN-EXT", true), ours(name, false);
  if (!sys.ok()) GTEST_SKIP() << "the system iconv has no ISO-2022-CN-EXT";
  ASSERT_TRUE(ours.ok());
  const set_case sets[] = {
      {"GB 2312", "\x1B$)A\x0E", "\x0F"},     {"ISO-IR-165", "\x1B$)E\x0E", "\x0F"},
      {"CNS plane 1", "\x1B$)G\x0E", "\x0F"}, {"CNS plane 2", "\x1B$*H\x1BN", ""},
      {"CNS plane 3", "\x1B$+I\x1BO", ""},    {"CNS plane 4", "\x1B$+J\x1BO", ""},
      {"CNS plane 5", "\x1B$+K\x1BO", ""},    {"CNS plane 6", "\x1B$+L\x1BO", ""},
      {"CNS plane 7", "\x1B$+M\x1BO", ""},
  };
  int shown = 0, mapped = 0;
  std::vector<bool> ours_writes(0x30000);
  for (const set_case& s : sets) {
    SCOPED_TRACE(s.what);
    for (unsigned hi = 0x21; hi <= 0x7E; ++hi)
      for (unsigned lo = 0x21; lo <= 0x7E; ++lo) {
        const std::string code = s.before + char(hi) + char(lo) + s.after;
        auto a = ours.decode(code), b = sys.decode(code);
        if (a != b && shown++ < 20) ADD_FAILURE() << "reading " << show(code) << " differs";
        if (!a || a->size() != 1 || (*a)[0] < 0x80) continue;
        ++mapped;
        const uint32_t u = (*a)[0];
        ours_writes[u] = true;
        auto wa = ours.encode(*a), wb = sys.encode(*a);
        if (wb && wb->size() > 5 && wb->back() == '\x0F' && (*wb)[wb->size() - 5] == '\x1B' &&
            ((*wb)[wb->size() - 4] == 'N' || (*wb)[wb->size() - 4] == 'O'))
          wb->pop_back();
        if (wa != wb && shown++ < 20)
          ADD_FAILURE() << "U+" << std::hex << u << ": ours " << (wa ? show(*wa) : "none")
                        << ", the system's " << (wb ? show(*wb) : "none");
        if (!wa || ours.decode(*wa) != a) ADD_FAILURE() << "U+" << std::hex << u << " not back";
      }
  }
  EXPECT_EQ(mapped, 7445 + 8388 - 94 + 5867 + 7650 + 6394 + 7286 + 8601 + 6386 + 6537);
  for (uint32_t u = 0x80; u < 0x30000; ++u) {
    if (ours_writes[u] || (u >= 0xD800 && u < 0xE000)) continue;
    if (auto w = sys.encode({u}); w && shown++ < 20)
      ADD_FAILURE() << "the system writes U+" << std::hex << u << " as " << show(*w);
  }
  EXPECT_EQ(shown, 0);
}

struct text_case {
  const char* utf8;
  bool same_as_system;  // false where the system iconv writes otherwise (see below)
  bool icu;             // ICU writes it: only BMP characters, no ISO-IR-165
};

// Every line ends in a newline. The system iconv treats a G2 or G3 character as a shift-out:
// it writes a G1 character after one without SO and an SI at the end; after an ISO-IR-165
// character and SI it designates plane 1 for a character the set in G1 has. ICU designates
// G1 again while shifted out and reads and writes no plane but 1 to 3, all in the BMP.
// Texts that meet these are read back, not compared.
const text_case texts[] = {
    {"中华人民共和国，简体中文。\n臺灣的繁體中文與 ASCII 混排\n", true, true},
    {"人乂，中文。乂 and 中乂\n", true, true},
    {"丨丩 and 丨\n", true, false},   // plane 4 after GB 2312
    {"𠂆 乂\n𠂆\n", false, false},    // plane 4, beyond the BMP
    {"¢〖 and ~$ ¢\n", true, false},  // ISO-IR-165
    {"¢〖 and ~$ ‾\n", false, false},
};

TEST(iso2022_cn_ext, text_as_the_peers_write_and_read_it) {
  int compared = 0;
  for (const text_case& t : texts) {
    SCOPED_TRACE(t.utf8);
    const auto chars = system_iconv::utf8_chars(t.utf8);
    const std::string ours = scheme_replay::encode_text(name, chars);
    for (const char* tool : {"iconv", "uconv"}) {
      const bool icu = std::string(tool) == "uconv";
      if (icu && !t.icu) continue;
      auto back = system_iconv::convert(tool, "ISO-2022-CN-EXT", "UTF-8", ours);
      if (!back.ran) continue;
      ++compared;
      EXPECT_TRUE(back.ok) << tool << " reading " << show(ours);
      EXPECT_EQ(back.out, t.utf8) << tool;
      if (icu || !t.same_as_system) continue;
      auto theirs = system_iconv::convert(tool, "UTF-8", "ISO-2022-CN-EXT", t.utf8);
      EXPECT_TRUE(theirs.ok);
      EXPECT_EQ(show(ours), show(theirs.out));
    }
    scheme_replay::round_trip(name, chars);
  }
  scheme_replay::iconv_round_trip(name, system_iconv::utf8_chars("中文 ABC 臺灣 乂 丨 𠂆 ¢。\n"));
  if (!compared) GTEST_SKIP() << "neither iconv nor uconv knows ISO-2022-CN-EXT";
}

}  // namespace
