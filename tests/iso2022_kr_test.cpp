// SPDX-License-Identifier: MIT
// iso-2022-kr (RFC 1557): the host's ISO 2022 engine with one designation at the head of
// the text, on hand-made bytes (replayed with every input split and output room), every
// KS X 1001 code both ways against the system iconv, and Korean mail against the system
// iconv, ICU's uconv and Python's codec.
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

using scheme_replay::flush;
using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::show;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR, st = UCS_STATE_ONLY;
constexpr const char* name = "iso-2022-kr";
const std::string head = "\x1B$)C";

TEST(iso2022_kr, facts) { scheme_replay::expect_facts(name, {"iso-2022-kr", "csISO2022KR"}, 7, 0); }

// The head designation is state only and may come anywhere, or not at all: KS X 1001 is in
// G1 from the start, as the system iconv and ICU read it. SO and SI switch; a line end does
// not forget G1.
TEST(iso2022_kr, decode_rows) {
  struct decode_case {
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"1B 24 29 43 0E 47 51 31 39 0F 41",
       {{st, 4}, {st, 1}, {0xD55C, 2}, {0xAD6D, 2}, {st, 1}, {0x41, 1}}},
      {"0E 47 51 0F", {{st, 1}, {0xD55C, 2}, {st, 1}}},  // no head
      {"41 1B 24 29 43 0E 47 51 0F 0A 0E 47 51 0F",
       {{0x41, 1},
        {st, 4},
        {st, 1},
        {0xD55C, 2},
        {st, 1},
        {0x0A, 1},
        {st, 1},
        {0xD55C, 2},
        {st, 1}}},
      {"0E 20 47 51 0A 47 51", {{st, 1}, {0x20, 1}, {0xD55C, 2}, {0x0A, 1}, {0xD55C, 2}}},
      {"0E 22 68 0F", {{st, 1}, {0x327E, 2}, {st, 1}}},  // the 2002 edition's postal mark
      {"1B 24 29", {{more, 0}}},
      {"0E 47", {{st, 1}, {more, 0}}},
      {"0E 47 0A", {{st, 1}, {bad, 1}, {0x0A, 1}}},
      {"0E 22 70", {{st, 1}, {bad, 2}}},  // unassigned
      {"0E C7 D1", {{st, 1}, {bad, 1}, {bad, 1}}},
      {"1B 24 29 41 41", {{bad, 1}, {0x24, 1}, {0x29, 1}, {0x41, 1}, {0x41, 1}}},  // not KR's
      {"1B 4E 21 21", {{bad, 2}, {0x21, 1}, {0x21, 1}}},
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(name, hex(c.bytes), c.steps);
}

// The head before the text's first byte, whatever it is, once; SI before CR, LF and the end;
// a reset or the end of a text owes the next text its head, an empty text has none.
TEST(iso2022_kr, encode_rows) {
  scheme_replay::replay_encode(name, {flush()});
  scheme_replay::replay_encode(name, {put(0x0A, hex("1B 24 29 43 0A")), flush()});
  scheme_replay::replay_encode(
      name,
      {put(0x41, hex("1B 24 29 43 41")), put(0xD55C, hex("0E 47 51")), put(0xAD6D, hex("31 39")),
       put(0x20, hex("0F 20")), put(0xD55C, hex("0E 47 51")), put(0x0A, hex("0F 0A")),
       put(0xD55C, hex("0E 47 51")), put(0x0D, hex("0F 0D")), reject(0x1B), reject(0x0E),
       reject(0xFF71), reject(0x10000), put(0x327E, hex("0E 22 68")), flush(hex("0F")),
       put(0xD55C, hex("1B 24 29 43 0E 47 51")), flush(hex("0F"))});
  scheme_replay::replay_encode(name, {put(0xD55C, hex("1B 24 29 43 0E 47 51")), flush(hex("0F"))});
}

// Every code of KS X 1001 both ways: what the system reads for it, and what it writes for
// each value read; and nothing the system writes that we do not.
TEST(iso2022_kr, every_code_both_ways_against_the_system_iconv) {
  qel::test::iconv_pair sys("ISO-2022-KR", true), ours(name, false);
  if (!sys.ok()) GTEST_SKIP() << "the system iconv has no ISO-2022-KR";
  ASSERT_TRUE(ours.ok());
  int shown = 0, mapped = 0;
  std::vector<bool> ours_writes(0x10000);
  for (unsigned hi = 0x21; hi <= 0x7E; ++hi)
    for (unsigned lo = 0x21; lo <= 0x7E; ++lo) {
      const std::string code = head + "\x0E" + char(hi) + char(lo) + "\x0F";
      auto a = ours.decode(code), b = sys.decode(code);
      if (a != b && shown++ < 20) ADD_FAILURE() << "reading " << show(code) << " differs";
      if (!a || a->size() != 1) continue;
      ++mapped;
      ours_writes[(*a)[0]] = true;
      auto wa = ours.encode(*a), wb = sys.encode(*a);
      EXPECT_EQ(wa, std::optional(code)) << std::hex << (*a)[0];
      if (wa != wb && shown++ < 20) ADD_FAILURE() << "writing U+" << std::hex << (*a)[0];
    }
  EXPECT_EQ(mapped, 8227);
  for (uint32_t u = 0x80; u < 0x10000; ++u) {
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

// Python's codec writes the head before the first shift-out instead of before the text:
// moved to the front, its bytes are ours.
std::string head_first(std::string python) {
  if (size_t at = python.find(head); at != std::string::npos) python.erase(at, head.size());
  return head + python;
}

TEST(iso2022_kr, korean_mail_as_the_peers_write_and_read_it) {
  const std::string utf8 = read_text("ko-mail.txt");
  ASSERT_FALSE(utf8.empty());
  const scheme_replay::text chars = system_iconv::utf8_chars(utf8);
  const std::string ours = scheme_replay::encode_text(name, chars);
  ASSERT_EQ(ours.compare(0, head.size(), head), 0);
  int compared = 0;
  for (const char* tool : {"iconv", "uconv"}) {
    auto theirs = system_iconv::convert(tool, "UTF-8", "ISO-2022-KR", utf8);
    auto back = system_iconv::convert(tool, "ISO-2022-KR", "UTF-8", ours);
    if (!theirs.ran || !back.ran) continue;
    ++compared;
    EXPECT_TRUE(theirs.ok && back.ok) << tool;
    EXPECT_EQ(show(ours), show(theirs.out)) << tool << " writes otherwise";
    EXPECT_EQ(back.out, utf8) << tool << " reads otherwise";
  }
  auto py = system_iconv::python_codec("iso2022_kr", false, utf8);
  auto py_back = system_iconv::python_codec("iso2022_kr", true, ours);
  if (py.ran && py_back.ran) {
    ++compared;
    EXPECT_TRUE(py.ok && py_back.ok);
    EXPECT_EQ(show(ours), show(head_first(py.out)));
    EXPECT_EQ(py_back.out, utf8);
  }
  if (!compared) GTEST_SKIP() << "no peer knows ISO-2022-KR here";
  scheme_replay::round_trip(name, chars);
  scheme_replay::iconv_round_trip(name, chars);
}

}  // namespace
