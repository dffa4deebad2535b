// SPDX-License-Identifier: MIT
// iso-2022-jp against the WHATWG Encoding Standard: every pointer of index jis0208 read, and
// every code point written, as the Standard's algorithms written here over its index files
// say (read at test time, not through the generated table); the decoder's states, escape
// sequences and errors, and the encoder's states, as rows replayed at every split and room.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/fallback_convert.hpp"
#include "support/replacing.hpp"
#include "support/scheme_replay.hpp"
#include "support/whatwg_index.hpp"

namespace {

using scheme_replay::flush;
using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR, st = UCS_STATE_ONLY;
constexpr const char* name = "iso-2022-jp";

step decode_one(ces_instance* ces, const std::string& in) {
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
  return {u, uint32_t(in.size()) - left};
}

// What one encode call with ample room writes, or "-1".
std::string encode_one(ces_instance* ces, uint32_t u) {
  unsigned char buf[16];
  unsigned char* o = buf;
  uint32_t room = sizeof buf;
  int r = qel_iconv_ces_encode(ces, u, &o, &room);
  if (r != 1) return std::to_string(r);
  return std::string(reinterpret_cast<char*>(buf), size_t(o - buf));
}

TEST(iso2022jp, every_jis0208_pointer_reads_as_the_index_says) {
  auto index = whatwg::read_index("jis0208");
  if (!index) GTEST_SKIP() << whatwg::missing("jis0208");
  scheme_replay::scheme s(name);
  ASSERT_TRUE(s);
  int wrong = 0;
  for (uint32_t pointer = 0; pointer < 94 * 94; ++pointer) {
    s.reset();
    std::string code = {char(pointer / 94 + 0x21), char(pointer % 94 + 0x21)};
    step esc = decode_one(s.get(), "\x1B$B" + code);  // qel_iconv_ces_decode reads on after it
    auto it = index->find(pointer);
    uint32_t want = it == index->end() ? bad : it->second;
    if ((esc.value != want || esc.used != 5) && ++wrong <= 10)
      ADD_FAILURE() << "pointer " << pointer << " reads " << scheme_replay::show_ucs(esc.value)
                    << " (" << esc.used << "), want " << scheme_replay::show_ucs(want);
  }
  EXPECT_EQ(wrong, 0);
}

// The Standard's encoder from its initial state, one code point, then the end of the text.
struct standard_encoder {
  std::map<uint32_t, uint32_t> first_pointer;  // code point -> its first jis0208 pointer
  std::map<uint32_t, uint32_t> katakana;       // pointer -> code point

  std::string encode(uint32_t u) const {
    if (u == 0x0E || u == 0x0F || u == 0x1B) return "-1";
    if (u < 0x80) return std::string(1, char(u));
    if (u == 0xA5) return "\x1B(J\\\x1B(B";
    if (u == 0x203E) return "\x1B(J~\x1B(B";
    if (u == 0x2212) u = 0xFF0D;
    if (u >= 0xFF61 && u <= 0xFF9F) u = katakana.at(u - 0xFF61);
    auto it = first_pointer.find(u);
    if (it == first_pointer.end()) return "-1";
    return "\x1B$B" + std::string{char(it->second / 94 + 0x21), char(it->second % 94 + 0x21)} +
           "\x1B(B";
  }
};

TEST(iso2022jp, every_code_point_is_written_as_the_encoder_says) {
  standard_encoder e;
  for (const char* index : {"jis0208", "iso-2022-jp-katakana"})
    if (!whatwg::read_index(index)) GTEST_SKIP() << whatwg::missing(index);
  const auto jis = whatwg::read_index("jis0208");
  for (auto [pointer, u] : *jis) e.first_pointer.emplace(u, pointer);
  e.katakana = *whatwg::read_index("iso-2022-jp-katakana");
  scheme_replay::scheme s(name);
  ASSERT_TRUE(s);
  int wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    if ((u >= 0xD800 && u < 0xE000) || u == 0xFFFE || u == 0xFFFF) continue;
    s.reset();
    std::string got = encode_one(s.get(), u);
    if (got != "-1") got += encode_one(s.get(), UCS_NO_CHAR);
    std::string want = e.encode(u);
    if (got != want && ++wrong <= 10)
      ADD_FAILURE() << scheme_replay::show_ucs(u) << " writes " << scheme_replay::show(got)
                    << ", want " << scheme_replay::show(want);
  }
  EXPECT_EQ(wrong, 0);
}

// Decoder rows: each state, each escape sequence, and every error of the Standard's decoder,
// with what it consumes. An escape sequence is consumed alone (UCS_STATE_ONLY).
TEST(iso2022jp, decoder_rows) {
  struct row {
    const char* bytes;
    std::vector<step> steps;
  };
  const row rows[] = {
      // ASCII: everything below 0x80 but SO, SI and ESC.
      {"41 00 7F 5C 7E", {{'A', 1}, {0, 1}, {0x7F, 1}, {'\\', 1}, {'~', 1}}},
      {"0E 0F 80 FF 41", {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {'A', 1}}},
      // Roman: 0x5C and 0x7E are the yen sign and the overline.
      {"1B 28 4A 5C 7E 41 1B 28 42 5C",
       {{st, 3}, {0xA5, 1}, {0x203E, 1}, {'A', 1}, {st, 3}, {'\\', 1}}},
      {"1B 28 4A 0E", {{st, 3}, {bad, 1}}},
      // Katakana: 0x21..0x5F are U+FF61..U+FF9F; nothing else, not even LF.
      {"1B 28 49 21 5F 60 0A 41",
       {{st, 3}, {0xFF61, 1}, {0xFF9F, 1}, {bad, 1}, {bad, 1}, {0xFF81, 1}}},
      // Two-byte codes, by ESC $ B and ESC $ @ alike.
      {"1B 24 42 30 21 1B 24 40 30 21", {{st, 3}, {0x4E9C, 2}, {st, 3}, {0x4E9C, 2}}},
      {"1B 24 42 22 2F", {{st, 3}, {bad, 2}}},                // a pointer without a value
      {"1B 24 42 30 0A 41", {{st, 3}, {bad, 2}, {more, 0}}},  // a bad trail goes with the lead...
      {"1B 24 42 30 1B 28 42 41", {{st, 3}, {bad, 1}, {st, 3}, {'A', 1}}},  // ...an ESC does not
      {"1B 24 42 0A 20 30 21", {{st, 3}, {bad, 1}, {bad, 1}, {0x4E9C, 2}}},
      {"1B 24 42 30", {{st, 3}, {more, 0}}},
      {"1B 24 42", {{st, 3}}},  // a text may end with an escape sequence
      // Escape sequences that are none: the ESC alone is bad, the rest read again.
      {"1B 41", {{bad, 1}, {'A', 1}}},
      {"1B 28 43 41", {{bad, 1}, {'(', 1}, {'C', 1}, {'A', 1}}},
      {"1B 24 41", {{bad, 1}, {'$', 1}, {'A', 1}}},
      {"1B 24 42 1B 24 43 21 21", {{st, 3}, {bad, 1}, {0x3063, 2}, {0x3000, 2}}},  // "$C" "!!"
      {"1B", {{more, 0}}},
      {"1B 28", {{more, 0}}},
      {"41 1B 24", {{'A', 1}, {more, 0}}},
      // Two escape sequences with no character between: the second is an error, and so is
      // every further one until a character comes.
      {"1B 28 4A 1B 28 42 41", {{st, 3}, {bad, 3}, {'A', 1}}},
      {"1B 24 42 1B 28 42 1B 28 4A 5C", {{st, 3}, {bad, 3}, {bad, 3}, {0xA5, 1}}},
      {"1B 28 4A 1B 41 5C", {{st, 3}, {bad, 1}, {'A', 1}, {0xA5, 1}}},
      {"41 1B 28 42 1B 28 42 42", {{'A', 1}, {st, 3}, {bad, 3}, {'B', 1}}},
  };
  for (const row& r : rows) scheme_replay::replay_decode(name, hex(r.bytes), r.steps);
}

// The end of the text inside an escape sequence: the Standard's decoder puts the byte after
// the ESC back, so the ESC alone is the error and that byte is read again in the mode in
// force (a lead byte in the two-byte mode, then itself cut short). Read with U+FFFD ("#")
// and with the bad bytes dropped; node and Python read both bytes as one error (see
// web_text_test).
TEST(iso2022jp, an_escape_cut_short_by_the_end_gives_its_byte_back) {
  struct row {
    const char* bytes;
    const char* replaced;
    const char* dropped;
  };
  const row rows[] = {
      {"61 1B 24", "a#$", "a$"},
      {"61 1B 28", "a#(", "a("},
      {"61 1B", "a#", "a"},
      {"1B 28 4A 1B 24", "#$", "$"},                        // Roman: itself
      {"1B 28 49 1B 28", "#\xEF\xBD\xA8", "\xEF\xBD\xA8"},  // katakana: U+FF68
      {"1B 24 42 1B 24", "##", ""},                         // two-byte: a lead cut short
      {"1B 24 42 30 21 1B 28", "\xE4\xBA\x9C##", "\xE4\xBA\x9C"},
      {"1B 24 42 30", "#", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    const std::string in = hex(r.bytes);
    EXPECT_EQ(scheme_replay::show(qel::test::convert_replacing("utf-8", name, in)),
              scheme_replay::show(qel::test::marked_replacements(r.replaced)));
    qel_iconv_t cd = qel_iconv_open("utf-8", name);
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    std::string out(64, '\0');
    char* ip = const_cast<char*>(in.data());
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_SKIP_INVALID | QEL_ICONV_END_OF_INPUT,
                           nullptr),
              size_t(-1));
    EXPECT_EQ(il, 0u);
    out.resize(out.size() - ol);
    EXPECT_EQ(scheme_replay::show(out), scheme_replay::show(r.dropped));
    qel_iconv_close(cd);
  }
}

// ESC, SO and SI are refused by the encoder as U+FFFD, as the Standard's encoder reports
// them, so an escape writes the value of U+FFFD and never theirs; in the two-byte mode too,
// where the escape's ASCII brings the writer back first. Transliteration has none for them.
TEST(iso2022jp, esc_so_and_si_are_refused_as_u_fffd) {
  struct row {
    const char* text;
    const char* unicode_subst;
    const char* bytes;
  };
  const row rows[] = {
      {"a\033b\016c\017", "&#%d;", "a&#65533;b&#65533;c&#65533;"},
      {"\xE4\xBA\x9C\x1B", "&#%d;", "\x1B$B0!\x1B(B&#65533;"},
      {"\xC2\xA5\x0E", "<U+%04X>", "\x1B(J\\<U+FFFD>\x1B(B"},
      {"\xC3\xA9\x1B", "&#%d;", "&#233;&#65533;"},  // other characters keep their own value
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    qel::test::options o;
    o.unicode_subst = r.unicode_subst;
    qel::test::outcome got = qel::test::convert(name, r.text, o);
    EXPECT_EQ(got.err, 0);
    EXPECT_EQ(scheme_replay::show(got.out), scheme_replay::show(r.bytes));
  }
  qel::test::outcome t = qel::test::convert(std::string(name) + "//TRANSLIT", "a\033b", {});
  EXPECT_EQ(t.out, "a?b");
  // The caller's status still names the character refused.
  qel_iconv_t cd = qel_iconv_open(name, "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = "a\x1B", out(16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  qel_iconv_status st{};
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, 0, &st), size_t(-1));
  EXPECT_EQ(st.ucs, 0x1Bu);
  qel_iconv_close(cd);
}

TEST(iso2022jp, encoder_rows) {
  // ASCII, Roman and the two-byte mode, each switch written with the character needing it,
  // and the end of the text back in ASCII.
  scheme_replay::replay_encode(
      name, {put('a', "a"), put(0xA5, hex("1B 28 4A 5C")), put('b', "b"), put(0x203E, "~"),
             put('\\', hex("1B 28 42 5C")), put(0x4E9C, hex("1B 24 42 30 21")),
             put(0x4E9C, hex("30 21")), put(0xFF76, hex("25 2B")), put(0x2212, hex("21 5D")),
             put(0xFF0D, hex("21 5D")), put(0xA5, hex("1B 28 4A 5C")),
             put(0x3000, hex("1B 24 42 21 21")), put('\n', hex("1B 28 42 0A")), flush()});
  // What cannot be written leaves the mode as it was; SO, SI and ESC are never written.
  scheme_replay::replay_encode(
      name,
      {reject(0x0E), reject(0x1B), put(0x3042, hex("1B 24 42 24 22")), reject(0x1B), reject(0x00E9),
       reject(0x10000), put(0x3042, hex("24 22")), flush(hex("1B 28 42")), flush()});
  scheme_replay::replay_encode(
      name, {put(0xA5, hex("1B 28 4A 5C")), reject(0x0F), flush(hex("1B 28 42"))});
}

TEST(iso2022jp, round_trips_through_qel_iconv) {
  auto index = whatwg::read_index("jis0208");
  if (!index) GTEST_SKIP() << whatwg::missing("jis0208");
  std::map<uint32_t, uint32_t> first;
  for (auto [pointer, u] : *index)
    if (pointer < 94 * 94) first.emplace(u, pointer);
  // What it writes as itself: ASCII but SO, SI, ESC; the Roman pair; JIS X 0208.
  auto keep = [&](uint32_t u) {
    return (u < 0x80 && u != 0x0E && u != 0x0F && u != 0x1B) || u == 0xA5 || u == 0x203E ||
           first.count(u);
  };
  const scheme_replay::text chars = scheme_replay::random_bmp_text(2022, 400, keep);
  scheme_replay::round_trip(name, chars);
  scheme_replay::iconv_round_trip(name, chars);
}

}  // namespace
