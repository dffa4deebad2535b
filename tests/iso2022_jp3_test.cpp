// SPDX-License-Identifier: MIT
// The ISO 2022 schemes of JIS X 0213 against their named sources: iso-2022-jp-3 against the
// C library's iconv(3) under ISO-2022-JP-3, iso-2022-jp-2004 and iso-2022-jp-3-python against
// Python's iso2022_jp_2004 and iso2022_jp_3: every code behind every escape read, the values
// it reads written back, every value up to U+2FFFF written alone; the set the writer
// designates in context, the return to ASCII at line ends and at the end; the 25 codes of a
// base and a combining mark read as both and joined back, also across calls; Japanese prose
// both ways, whole and a byte at a time; and the decoder's and encoder's cases replayed at
// every split and room.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/iconv_pair.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace scheme_replay;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR, st = UCS_STATE_ONLY;
using values = std::vector<uint32_t>;

TEST(iso2022_jp3, facts) {
  expect_facts("iso-2022-jp-3", {"iso-2022-jp-3"}, 7, 0);
  expect_facts("iso-2022-jp-2004", {"iso-2022-jp-2004"}, 7, 0);
  expect_facts("iso-2022-jp-3-python", {"iso-2022-jp-3-python"}, 7, 0);
}

// Plane 1 behind either edition's escape, the 2004 additions behind the 2000 edition's too
// (the system's reading; Python's iso2022_jp_3 reads neither them nor ESC $ ( Q); a base and
// its mark from one code by two calls; controls and space as ASCII's whatever G0 holds, and
// the designation kept across a line end; JIS X 0201 Roman and katakana; escapes of other
// schemes refused.
TEST(iso2022_jp3, decode_rows) {
  struct decode_case {
    const char* module;
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"iso-2022-jp-3",
       "1B 24 28 4F 2E 22 2E 21 24 77 24 2B",
       {{st, 4}, {0x2000B, 2}, {0x4FF1, 2}, {0x304B, 0}, {0x309A, 2}, {0x304B, 2}}},
      {"iso-2022-jp-3",
       "1B 24 28 51 2E 21 21 3D 2B 65 1B 24 42 21 3D",
       {{st, 4}, {0x4FF1, 2}, {0x2014, 2}, {0x2E9, 0}, {0x2E5, 2}, {st, 3}, {0x2015, 2}}},
      {"iso-2022-jp-3",
       "1B 24 28 50 21 22 20 0A 7D 3B 1B 28 42 41",
       {{st, 4}, {0x4E02, 2}, {0x20, 1}, {0x0A, 1}, {0x9B1C, 2}, {st, 3}, {0x41, 1}}},
      {"iso-2022-jp-3",
       "1B 24 40 46 7C 1B 28 4A 5C 7E 1B 28 49 31 5F 60",
       {{st, 3},
        {0x65E5, 2},
        {st, 3},
        {0xA5, 1},
        {0x203E, 1},
        {st, 3},
        {0xFF71, 1},
        {0xFF9F, 1},
        {bad, 1}}},
      {"iso-2022-jp-3", "1B 24 42 2E 22 1B 24 28 4F 24", {{st, 3}, {bad, 2}, {st, 4}, {more, 0}}},
      {"iso-2022-jp-3", "1B 24 28 4F 24 0A", {{st, 4}, {bad, 1}, {0x0A, 1}}},
      {"iso-2022-jp-3",
       "1B 24 28 44 2B 31",
       {{bad, 1}, {0x24, 1}, {0x28, 1}, {0x44, 1}, {0x2B, 1}, {0x31, 1}}},
      {"iso-2022-jp-2004",
       "1B 24 28 51 2E 21 21 3D 22 32 1B 24 28 42 24 22",
       {{st, 4}, {0x4FF1, 2}, {0x2015, 2}, {0x7E, 2}, {st, 4}, {0x3042, 2}}},
      {"iso-2022-jp-2004",
       "1B 24 28 4F 2E 22",
       {{bad, 1}, {0x24, 1}, {0x28, 1}, {0x4F, 1}, {0x2E, 1}, {0x22, 1}}},
      // No ESC ( J here: the ESC alone is refused, and G0 keeps plane 1.
      {"iso-2022-jp-3-python",
       "1B 24 28 4F 2E 22 2E 21 24 77 1B 28 4A",
       {{st, 4}, {0x2000B, 2}, {bad, 2}, {0x304B, 0}, {0x309A, 2}, {bad, 1}, {0x325A, 2}}},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.module);
    replay_decode(c.module, hex(c.bytes), c.steps);
  }
}

// The system keeps the set in G0 while it has the characters (plane 1 after 𠀋 writes あ too)
// and writes plane 1 by the 2000 edition's escape but for the 2004 additions; Python writes
// each character from the first of JIS X 0208, plane 1, plane 2. A base is held until the next
// value: a mark joins it into one code, anything else writes it alone first, in the set the
// state chooses for it; the end of the text writes it. ESC ( B before CR, LF and the end.
TEST(iso2022_jp3, encode_rows) {
  replay_encode("iso-2022-jp-3", {put(0x3042, hex("1B 24 42 24 22")),
                                  put(0x2000B, hex("1B 24 28 4F 2E 22")),
                                  put(0x3042, hex("24 22")),
                                  put(0x4FF1, hex("1B 24 28 51 2E 21")),
                                  put(0x3042, hex("24 22")),
                                  put(0x2014, hex("21 3D")),
                                  put(0x2015, hex("1B 24 42 21 3D")),
                                  put(0x304B, {}),
                                  put(0x309A, hex("1B 24 28 4F 24 77")),
                                  put(0x304B, {}),
                                  put(0x304B, hex("24 2B")),
                                  put(0x0A, hex("24 2B 1B 28 42 0A")),
                                  put(0xA5, hex("1B 28 4A 5C")),
                                  put(0x61, hex("61")),
                                  put(0x20, hex("1B 28 42 20")),
                                  put(0xFF71, hex("1B 28 49 31")),
                                  put(0x4E02, hex("1B 24 28 50 21 22")),
                                  put(0x9B1C, hex("7D 3B")),
                                  put(0x0D, hex("1B 28 42 0D")),
                                  put(0xE6, {}),
                                  put(0x02E9, hex("1B 24 28 4F 29 5C")),
                                  put(0x02E5, hex("2B 65")),
                                  put(0x02E5, {}),
                                  put(0x30AB, hex("2B 60")),
                                  flush(hex("25 2B 1B 28 42")),
                                  reject(0x1B),
                                  reject(0x0E),
                                  reject(0x10000),
                                  flush()});
  replay_encode(
      "iso-2022-jp-2004",
      {put(0x2000B, hex("1B 24 28 51 2E 22")), put(0x3042, hex("1B 24 42 24 22")),
       put(0x4FF1, hex("1B 24 28 51 2E 21")), put(0x2015, hex("1B 24 42 21 3D")), put(0x304B, {}),
       put(0x309A, hex("1B 24 28 51 24 77")), put(0x304B, {}),
       put(0x7E, hex("1B 24 42 24 2B 1B 28 42 7E")), put(0x4E02, hex("1B 24 28 50 21 22")),
       reject(0xA5), reject(0x2014), reject(0xFF71), put(0x0A, hex("1B 28 42 0A")), flush()});
  replay_encode(
      "iso-2022-jp-3-python",
      {put(0x2000B, hex("1B 24 28 4F 2E 22")), put(0x3042, hex("1B 24 42 24 22")), reject(0x4FF1),
       put(0x4E02, hex("1B 24 28 50 21 22")), put(0x9B1D, hex("7D 3B")), put(0x9B1C, hex("7D 3B")),
       put(0x31F7, {}), put(0x309A, hex("1B 24 28 4F 26 78")), flush(hex("1B 28 42"))});
}

// What a peer reads behind each escape and writes for each value: `reads` from the escape and
// code to the values ("-" for an error) and the bytes it writes for them, `writes` every value
// alone.
struct listing {
  std::map<std::string, std::pair<std::string, std::string>> reads;
  std::map<uint32_t, std::string> writes;
  std::map<std::pair<uint32_t, uint32_t>, std::string> after;  // {before, value}: bytes
};

std::string hex_of(const std::string& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) s += {digits[c >> 4], digits[c & 15]};
  return s.empty() ? "-" : s;
}
std::string hex_of(const std::optional<std::string>& b) { return b ? hex_of(*b) : "-"; }
std::string values_of(const std::optional<values>& v) {
  if (!v) return "-";
  std::ostringstream s;
  s << std::uppercase << std::hex;
  for (size_t i = 0; i < v->size(); ++i) s << (i ? "," : "") << (*v)[i];
  return v->empty() ? "-" : s.str();
}

struct escape_case {
  const char* hex;  // the designation, as the listing names it
  int bytes;        // 1 or 2
};

// The same listing of an iconv-shaped converter: the C library's or ours.
listing list_of(qel::test::iconv_pair& c, const std::vector<escape_case>& escapes,
                const std::vector<uint32_t>& before) {
  listing l;
  for (const escape_case& e : escapes) {
    const std::string esc = hex(e.hex);
    for (unsigned hi = e.bytes == 2 ? 0x21 : 0x20; hi <= (e.bytes == 2 ? 0x7Eu : 0x7Fu); ++hi)
      for (unsigned lo = e.bytes == 2 ? 0x21 : 0; lo <= (e.bytes == 2 ? 0x7Eu : 0u); ++lo) {
        std::string code(1, char(hi));
        if (e.bytes == 2) code += char(lo);
        auto v = c.decode(esc + code);
        l.reads[std::string(e.hex) + " " + hex_of(code)] = {
            values_of(v), v && !v->empty() ? hex_of(c.encode(*v)) : "-"};
      }
  }
  for (uint32_t u = 0; u < 0x30000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    l.writes[u] = hex_of(c.encode({u}));
    if (l.writes[u] != "-")
      for (uint32_t b : before) l.after[{b, u}] = hex_of(c.encode({b, u}));
  }
  return l;
}

std::optional<listing> python_listing(const char* codec, const std::vector<escape_case>& escapes,
                                      const std::vector<uint32_t>& before) {
  std::ostringstream b;
  b << std::hex;
  for (size_t i = 0; i < before.size(); ++i) b << (i ? "," : "") << before[i];
  std::string cmd = std::string("python3 -B ") + QEL_SOURCE_DIR +
                    "/tests/support/python_iso2022_listing.py " + codec + " " + b.str();
  for (const escape_case& e : escapes) cmd += " " + hex_of(hex(e.hex));
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  listing l;
  std::istringstream in(text);
  for (std::string kind, a, b, c, d; in >> kind;) {
    if (kind == "R") {
      in >> a >> b >> c >> d;
      // The listing names the escape in hex; the test's cases in spaced hex.
      std::string spaced;
      for (size_t i = 0; i < a.size(); i += 2) spaced += (i ? " " : "") + a.substr(i, 2);
      for (auto& ch : spaced) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      l.reads[spaced + " " + b] = {c, d};
    } else if (kind == "A") {
      in >> a >> b >> c;
      l.after[{uint32_t(std::stoul(a, nullptr, 16)), uint32_t(std::stoul(b, nullptr, 16))}] = c;
    } else {
      in >> a >> b;
      l.writes[uint32_t(std::stoul(a, nullptr, 16))] = b;
    }
  }
  return l;
}

// Compares the two listings; a peer's known departures, by value written, are skipped.
void expect_same(const listing& ours, const listing& theirs, const std::vector<uint32_t>& skip) {
  int shown = 0;
  for (const auto& [code, read] : theirs.reads) {
    auto it = ours.reads.find(code);
    ASSERT_NE(it, ours.reads.end()) << code;
    // A skipped value is compared as read, not as written back.
    const bool skipped = std::any_of(
        skip.begin(), skip.end(), [&](uint32_t u) { return read.first == values_of(values{u}); });
    if ((skipped ? it->second.first != read.first : it->second != read) && shown++ < 20)
      ADD_FAILURE() << code << ": ours " << it->second.first << " written " << it->second.second
                    << ", theirs " << read.first << " written " << read.second;
  }
  for (const auto& [u, bytes] : theirs.writes) {
    if (std::find(skip.begin(), skip.end(), u) != skip.end()) continue;
    auto it = ours.writes.find(u);
    ASSERT_NE(it, ours.writes.end());
    if (it->second != bytes && shown++ < 20)
      ADD_FAILURE() << "U+" << std::hex << u << ": ours " << it->second << ", theirs " << bytes;
  }
  for (const auto& [pair, bytes] : theirs.after) {
    if (std::find(skip.begin(), skip.end(), pair.second) != skip.end()) continue;
    auto it = ours.after.find(pair);
    if ((it == ours.after.end() ? "-" : it->second) != bytes && shown++ < 20)
      ADD_FAILURE() << "U+" << std::hex << pair.first << " then U+" << pair.second << ": ours "
                    << (it == ours.after.end() ? "-" : it->second) << ", theirs " << bytes;
  }
  EXPECT_EQ(shown, 0);
}

// Both write ESC, SO and SI as themselves, which change any reader's state: refused here.
const std::vector<uint32_t> controls = {0x0E, 0x0F, 0x1B};

TEST(iso2022_jp3, every_code_both_ways_against_the_system_iconv) {
  qel::test::iconv_pair sys("ISO-2022-JP-3", true), ours("iso-2022-jp-3", false);
  if (!sys.ok()) GTEST_SKIP() << "the system iconv has no ISO-2022-JP-3";
  ASSERT_TRUE(ours.ok());
  const std::vector<escape_case> escapes = {
      {"1B 24 42", 2},    {"1B 24 40", 2}, {"1B 24 28 4F", 2}, {"1B 24 28 51", 2},
      {"1B 24 28 50", 2}, {"1B 28 4A", 1}, {"1B 28 49", 1}};
  // Each value also after a character of each set, which puts that set in G0: the system
  // keeps it while it has the value.
  const std::vector<uint32_t> before = {0x3042, 0x2000B, 0x4FF1, 0x4E02, 0xA5, 0xFF71};
  const listing a = list_of(ours, escapes, before), b = list_of(sys, escapes, before);
  expect_same(a, b, controls);
  int pairs = 0, mapped = 0;
  for (const auto& [code, read] : a.reads) {
    pairs += read.first.find(',') != std::string::npos;
    mapped += read.first != "-";
  }
  int written = 0;
  for (const auto& [u, bytes] : a.writes) written += bytes != "-";
  EXPECT_GT(written, 128 + 63 + 11208 - 30);  // plane 2's ideographs in plane 1 are written once
  EXPECT_EQ(pairs, 2 * 25);                   // behind ESC $ ( O and ESC $ ( Q
  EXPECT_EQ(mapped, 2 * 6879 + 2 * 8797 + 2436 + 96 + 65);
}

TEST(iso2022_jp3, every_code_both_ways_against_python) {
  struct peer {
    const char* module;
    const char* codec;
    std::vector<escape_case> escapes;
    std::vector<uint32_t> skip = controls;
  };
  const peer peers[] = {
      {"iso-2022-jp-2004",
       "iso2022_jp_2004",
       {{"1B 24 42", 2}, {"1B 24 28 42", 2}, {"1B 24 28 51", 2}, {"1B 24 28 50", 2}}},
      {"iso-2022-jp-3-python",
       "iso2022_jp_3",
       {{"1B 24 42", 2}, {"1B 24 28 42", 2}, {"1B 24 28 4F", 2}, {"1B 24 28 50", 2}},
       // Python reads 2-93-27 as U+9B1C but refuses to write it; written here by that code.
       {0x0E, 0x0F, 0x1B, 0x9B1C}},
  };
  int ran = 0;
  for (const peer& p : peers) {
    SCOPED_TRACE(p.module);
    // Each value also after a character of JIS X 0208, plane 1 and plane 2: Python takes the
    // first set of its order that has the value, whatever G0 holds.
    const std::vector<uint32_t> before = {0x3042, 0x2000B, 0x4E02};
    auto theirs = python_listing(p.codec, p.escapes, before);
    if (!theirs) continue;
    ++ran;
    qel::test::iconv_pair ours(p.module, false);
    ASSERT_TRUE(ours.ok());
    // Python loses a U+0000 after a held base ("か\0" writes か alone): not compared here.
    expect_same(list_of(ours, p.escapes, before), *theirs, p.skip);
  }
  if (!ran) GTEST_SKIP() << "python3 has no iso2022_jp_2004 or iso2022_jp_3";
}

// Japanese prose with JIS X 0213's own characters, both planes, the 2004 additions and the
// base-and-mark pairs: written as the peer writes it, read back from its bytes, whole, cut at
// every byte and a byte at a time, with small output rooms.
// A held base before a character no set has goes out before the error: skipped, or replaced,
// the character after the base is not joined to it, as with the system iconv.
TEST(iso2022_jp3, a_held_base_goes_out_before_a_character_no_set_has) {
  const std::string in = "か\u0E3F\u309A a";
  EXPECT_EQ(show(convert("iso-2022-jp-3//IGNORE", "utf-8", in)),
            show(hex("1B 24 42 24 2B 1B 28 42 20 61")));
  auto sys = system_iconv::convert("iconv", "UTF-8", "ISO-2022-JP-3//IGNORE", in);
  if (sys.ran) EXPECT_EQ(show(sys.out), show(hex("1B 24 42 24 2B 1B 28 42 20 61")));
  const std::string dir = qel::test::temp_folder("iso2022-jp3-held");
  qel::test::write_file(dir + "/in", "か\u0E3Fか");
  const auto replaced =
      qel::test::run_in(dir, "qeliconv -f utf-8 -t iso-2022-jp-2004 --replace=? in");
  EXPECT_EQ(show(replaced.out), show(hex("1B 24 42 24 2B 1B 28 42 3F 1B 24 42 24 2B 1B 28 42")));
}

// The text without its half-width katakana (U+FF61..U+FF9F), which Python's codecs lack.
std::string without_halfwidth(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    if (i + 2 < s.size() && b(i) == 0xEF &&
        ((b(i + 1) == 0xBD && b(i + 2) >= 0xA1) || (b(i + 1) == 0xBE && b(i + 2) <= 0x9F))) {
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(iso2022_jp3, prose_both_ways_whole_and_a_byte_at_a_time) {
  const std::string prose = qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/ja.txt");
  ASSERT_GT(prose.size(), 1000u);
  const std::string pairs =
      "𠀋の声、丂。か゚き\u304Bか\u304Bか゚ \u02E9\u02E5\u02E9 æ̀æ ㇷ゚ト゚\n"
      "\u0254\u0301\u0254\u0300\u025A\u0301\r\nか";
  // The 2004 edition's additions (𠮟, 剝, 俱) and 2-93-27 (鬜) are the system's and
  // iso2022_jp_2004's; JIS X 0201 and the system's forms of 1-1-29 and 1-2-18 the system's.
  const std::string jis2004 = "\n𠮟る 剝がす 俱に 鬜\n";
  struct subject {
    const char* module;
    const char* peer;  // the system's name, or Python's codec
    bool python;
    std::string text;
  };
  const subject subjects[] = {
      {"iso-2022-jp-3", "ISO-2022-JP-3", false, prose + pairs + jis2004 + "ｶﾀｶﾅ ¥100 ‾ ～ —\n"},
      {"iso-2022-jp-2004", "iso2022_jp_2004", true,
       without_halfwidth(prose) + pairs + jis2004 + "―\n"},
      {"iso-2022-jp-3-python", "iso2022_jp_3", true, without_halfwidth(prose) + pairs + "―\n"},
  };
  int peers = 0;
  for (const subject& s : subjects) {
    SCOPED_TRACE(s.module);
    const std::string& text = s.text;
    const std::string bytes = convert(s.module, "utf-8", text);
    ASSERT_FALSE(bytes.empty());
    auto to = s.python ? system_iconv::python_codec(s.peer, false, text)
                       : system_iconv::convert("iconv", "UTF-8", s.peer, text);
    auto from = s.python ? system_iconv::python_codec(s.peer, true, bytes)
                         : system_iconv::convert("iconv", s.peer, "UTF-8", bytes);
    if (to.ran && from.ran) {
      ++peers;
      EXPECT_TRUE(to.ok);
      EXPECT_EQ(show(to.out), show(bytes)) << "written differently";
      EXPECT_TRUE(from.ok && from.out == text) << "our bytes read differently";
    }
    const auto chars = system_iconv::utf8_chars(text);
    round_trip(s.module, chars);
    iconv_round_trip(s.module, chars);
    std::vector<size_t> every;
    for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    for (size_t room : {4, 5, 7}) {
      qel_iconv_t cd = qel_iconv_open("utf-8", s.module);
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
      EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == text) << "room " << room;
      qel_iconv_close(cd);
    }
  }
  if (peers == 0) GTEST_SKIP() << "neither the system iconv nor python3 is here";
}

}  // namespace
