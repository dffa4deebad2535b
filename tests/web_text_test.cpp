// SPDX-License-Identifier: MIT
// Real Chinese and Japanese text (tests/text/) in gbk, gb18030 and iso-2022-jp, both ways,
// against Python's codecs and node's TextDecoder; the places where those differ from the
// WHATWG Encoding Standard, each with the reason; and damaged input, which with the
// replacement U+FFFD must read exactly as TextDecoder (the Standard's decoder in replacement
// mode) reads it.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/replacing.hpp"
#include "support/scheme_replay.hpp"
#include "support/web_oracles.hpp"
#include "support/whatwg_index.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::show;

std::string fixture(const std::string& name) {
  return qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/" + name);
}

using qel::test::convert_replacing;

struct text_case {
  const char* scheme;
  const char* file;
  const char* python;  // Python's codec, or null where it cannot write the text
  const char* label;   // TextDecoder's label for the Standard's decoder of the scheme
};
void PrintTo(const text_case& c, std::ostream* os) { *os << c.scheme << " " << c.file; }

// node's TextDecoder("gbk") is ICU's GBK, which lacks the four-byte codes that the Standard's
// GBK decoder (gb18030's) reads; its "gb18030" is the Standard's decoder.
const text_case text_cases[] = {
    {"gbk", "zh-hans.txt", "gbk", "gb18030"},
    {"gb18030", "zh-hans.txt", "gb18030", "gb18030"},
    {"gb18030", "zh-gb18030.txt", "gb18030", "gb18030"},
    {"iso-2022-jp", "ja-mail.txt", "iso2022_jp", "iso-2022-jp"},
    // Python's iso2022_jp has no half-width katakana; the Standard writes their full-width
    // forms, so the text reads back with those.
    {"iso-2022-jp", "ja-halfwidth.txt", nullptr, "iso-2022-jp"},
};

// The text with its half-width katakana as index ISO-2022-JP katakana writes them.
std::string full_width_katakana(const std::string& utf8, bool* ok) {
  auto index = whatwg::read_index("iso-2022-jp-katakana");
  *ok = bool(index);
  if (!index) return "";
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // U+FF61..U+FF9F are EF BD A1..EF BE 9F in UTF-8.
    auto b = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    if (i + 2 < utf8.size() && b(0) == 0xEF && (b(1) == 0xBD || b(1) == 0xBE)) {
      uint32_t u = 0xF000 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
      if (u >= 0xFF61 && u <= 0xFF9F) {
        uint32_t w = index->at(u - 0xFF61);
        out += {char(0xE0 | w >> 12), char(0x80 | (w >> 6 & 0x3F)), char(0x80 | (w & 0x3F))};
        i += 3;
        continue;
      }
    }
    out += utf8[i++];
  }
  return out;
}

class web_text : public testing::TestWithParam<text_case> {};

TEST_P(web_text, reads_and_writes_as_the_oracles_do) {
  const text_case& c = GetParam();
  const std::string text = fixture(c.file);
  ASSERT_GT(text.size(), 50u) << c.file;
  std::string want = text;
  if (!c.python) {
    bool ok;
    want = full_width_katakana(text, &ok);
    if (!ok) GTEST_SKIP() << whatwg::missing("iso-2022-jp-katakana");
  }
  const std::string mine = scheme_replay::convert(c.scheme, "utf-8", text);
  EXPECT_EQ(scheme_replay::convert("utf-8", c.scheme, mine), want) << "our own bytes read back";

  std::vector<std::string> skipped;
  if (c.python) {
    web_oracles::result py = web_oracles::python(c.python, false, text);
    if (py.ran)
      EXPECT_EQ(show(mine), show(py.out)) << "written unlike Python's " << c.python;
    else
      skipped.push_back(py.why);
  }
  web_oracles::result back = web_oracles::python(c.python ? c.python : "iso2022_jp", true, mine);
  if (back.ran)
    EXPECT_EQ(back.out, want) << "Python reads our bytes differently";
  else
    skipped.push_back(back.why);
  web_oracles::result node = web_oracles::text_decoder(c.label, mine);
  if (node.ran)
    EXPECT_EQ(node.out, want) << "TextDecoder reads our bytes differently";
  else
    skipped.push_back(node.why);
  if (skipped.size() == (c.python ? 3u : 2u)) GTEST_SKIP() << skipped[0];
}

INSTANTIATE_TEST_SUITE_P(fixtures, web_text, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<text_case>& i) {
                           std::string s = std::string(i.param.scheme) + "_" + i.param.file;
                           for (char& ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// Where an oracle departs from the Standard (or we do): what we read or write, and what the
// oracle does ("" where it refuses). Each row is checked against the oracle, so the notes
// stay true. `oracle` is "python:CODEC" or "node:LABEL" (TextDecoder only reads).
struct difference {
  const char* scheme;
  const char* oracle;
  bool decode;       // bytes to text, else text to bytes
  const char* in;    // hex bytes (decode) or UTF-8 text (encode)
  const char* ours;  // UTF-8 text (decode) or hex bytes (encode); "" for an error
  const char* theirs;
  const char* why;
};

const difference differences[] = {
    {"gb18030", "python:gb18030", true, "A3 A0", "\u3000", "\uE5E5",
     "the Standard reads 0xA3 0xA0 as U+3000, as deployed content has it; Python keeps the "
     "private-use value of GB18030-2005"},
    {"gb18030", "python:gb18030", false, "\uE5E5", "", "A3 A0",
     "for the same reason U+E5E5 has no code in the Standard"},
    {"gb18030", "python:gb18030", true, "A6 D9", "\uFE10", "\uE78D",
     "GB18030-2022 gave 0xA6 0xD9 the vertical comma; Python has the 2005 private-use value"},
    {"gb18030", "python:gb18030", false, "\u1E3F", "A8 BC", "81 35 F4 37",
     "GB18030-2005 moved U+1E3F to 0xA8 0xBC; Python writes the four-byte code of 2000"},
    {"gb18030", "node:gb18030", true, "84 31 A4 39", "\uFFFD", "\uFFFF",
     "this library reserves U+FFFE and U+FFFF, so their four-byte codes are invalid input"},
    {"gbk", "python:gbk", true, "80", "\u20AC", "",
     "the Standard reads 0x80 as the euro sign (code page 936); Python's GBK lacks it"},
    {"gbk", "python:gbk", false, "\u20AC", "80", "", "and writes the euro sign as 0x80"},
    {"gbk", "python:gbk", true, "81 30 81 30", "\u0080", "",
     "the Standard's GBK reads the four-byte codes (it is gb18030's decoder)"},
    {"gbk", "node:gbk", true, "81 30 81 30", "\u0080", "\uFFFD0\uFFFD0",
     "node takes the gbk label to ICU's GBK, which has no four-byte codes"},
    {"iso-2022-jp", "python:iso2022_jp", true, "1B 24 42 21 41 21 42 21 5D 1B 28 42",
     "\uFF5E\u2225\uFF0D", "\u301C\u2016\u2212",
     "index jis0208 follows Windows (FULLWIDTH TILDE, PARALLEL TO, FULLWIDTH HYPHEN-MINUS); "
     "Python follows the JIS mapping (WAVE DASH, DOUBLE VERTICAL LINE, MINUS SIGN)"},
    {"iso-2022-jp", "python:iso2022_jp", false, "\uFF76", "1B 24 42 25 2B 1B 28 42", "",
     "the Standard writes half-width katakana as their full-width forms; Python refuses them"},
    {"iso-2022-jp", "python:iso2022_jp", true, "1B 28 49 36 1B 28 42", "\uFF76", "",
     "and reads ESC ( I, JIS X 0201 katakana; Python's iso2022_jp does not"},
    {"iso-2022-jp", "node:iso-2022-jp", true, "1B 24 42 0A 41", "\uFFFD\uFFFD", "\nA",
     "the Standard reads a line feed after ESC $ B as an error and stays in the two-byte "
     "mode; node (ICU) reads it as itself and returns to ASCII"},
    {"iso-2022-jp", "node:iso-2022-jp", true, "61 1B 24", "a\uFFFD$", "a\uFFFD",
     "at the end of the text the Standard's decoder puts the byte after an ESC back and reads "
     "it again; node (ICU) reads the two as one error"},
    {"iso-2022-jp", "python:iso2022_jp", false, "a\u001Bb", "", "61 1B 62",
     "the Standard's encoder refuses ESC, SO and SI (reporting them as U+FFFD); Python writes "
     "them, which changes what a reader of the bytes sees"},
};

TEST(web_text, where_the_oracles_differ_from_the_standard) {
  int checked = 0;
  for (const difference& d : differences) {
    SCOPED_TRACE(std::string(d.scheme) + ", " + d.oracle + ": " + d.why);
    std::string in = d.decode ? hex(d.in) : d.in;
    std::string ours = d.decode ? d.ours : hex(d.ours),
                theirs = d.decode ? d.theirs : hex(d.theirs);
    std::string got = d.decode ? convert_replacing("utf-8", d.scheme, in)
                               : convert_replacing(d.scheme, "utf-8", in);
    if (ours.empty()) {
      // Refused: with the replacement, written as U+FFFD would be (or dropped).
      EXPECT_EQ(got.find(d.in), std::string::npos) << show(got);
    } else {
      EXPECT_EQ(show(got), show(ours));
    }
    std::string oracle = d.oracle, name = oracle.substr(oracle.find(':') + 1);
    bool python = oracle.rfind("python:", 0) == 0;
    web_oracles::result r =
        python ? web_oracles::python(name, d.decode, in) : web_oracles::text_decoder(name, in);
    if (!r.ran && !web_oracles::have(python ? "python3" : "node")) continue;
    ++checked;
    EXPECT_EQ(r.ran, !theirs.empty()) << d.oracle << (r.ran ? " converts" : " refuses");
    if (r.ran) EXPECT_EQ(show(r.out), show(theirs));
  }
  if (!checked) GTEST_SKIP() << "neither python3 nor node is installed";
}

// TextDecoder's text with U+FFFE and U+FFFF, which gb18030 has four-byte codes for, as
// U+FFFD: this library reserves those two values and reads their codes as invalid input.
std::string reserved_as_replaced(std::string utf8) {
  for (size_t at = 0; (at = utf8.find("\xEF\xBF", at)) != std::string::npos; at += 3)
    if (at + 2 < utf8.size() && (utf8[at + 2] == '\xBE' || utf8[at + 2] == '\xBF'))
      utf8[at + 2] = '\xBD';
  return utf8;
}

// Where two texts part: the first differing byte and a little of both from there.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "";
  size_t from = at > 6 ? at - 6 : 0;
  return "byte " + std::to_string(at) + ": " + show(a.substr(from, 24)) + " vs " +
         show(b.substr(from, 24));
}

// Damage of every kind the decoders meet: bytes changed, dropped and inserted, escape
// sequences broken, the text cut short.
std::string damage(const std::string& in, uint32_t seed, bool seven_bit) {
  std::mt19937 gen(seed);
  std::string out = in;
  static const char* const pieces[] = {
      "\x1B", "\x1B(", "\x1B$", "\x1B(B", "\x1B(J",   "\x1B$B",       "\x1B(I",          "\x1B$@",
      "\x0E", "\x80",  "\x81",  "\xFF",   "\x81\x30", "\x81\x30\x81", "\x84\x31\xA4\x39"};
  for (int n = 0; n < 12; ++n) {
    size_t at = gen() % out.size();
    switch (gen() % 4) {
      case 0:
        out[at] = char(seven_bit ? gen() % 0x80 : gen() % 0x100);
        if (seven_bit && (out[at] == '\n' || out[at] == '\r')) out[at] = '$';
        break;
      case 1:
        out.erase(at, 1 + gen() % 3);
        break;
      default:
        out.insert(at, pieces[gen() % std::size(pieces)]);
        break;
    }
  }
  if (seed % 2) out.resize(out.size() - 1 - gen() % 3);  // cut inside a character, perhaps
  return out;
}

TEST(web_text, damaged_input_reads_as_text_decoder_reads_it) {
  if (!web_oracles::have("node")) GTEST_SKIP() << "node is not installed";
  struct source {
    const char* scheme;
    const char* file;
    const char* label;
  };
  for (const source& s :
       {source{"gb18030", "zh-gb18030.txt", "gb18030"}, source{"gbk", "zh-hans.txt", "gb18030"},
        source{"iso-2022-jp", "ja-mail.txt", "iso-2022-jp"},
        source{"iso-2022-jp", "ja-halfwidth.txt", "iso-2022-jp"}}) {
    std::string text = fixture(s.file);
    // node reads CR and LF in iso-2022-jp's two-byte mode unlike the Standard (see above): a
    // damaged text with one line keeps them out of that mode.
    if (std::string(s.scheme) == "iso-2022-jp") std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string bytes = scheme_replay::convert(s.scheme, "utf-8", text);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      std::string bad = damage(bytes, seed, std::string(s.scheme) == "iso-2022-jp");
      // node also reads an escape sequence cut short by the end unlike the Standard (see
      // above): such a text is ended with the sequence whole.
      const size_t n = bad.size();
      if (n >= 2 && bad[n - 2] == '\x1B' && (bad[n - 1] == '$' || bad[n - 1] == '(')) bad += 'B';
      web_oracles::result node = web_oracles::text_decoder(s.label, bad);
      ASSERT_TRUE(node.ran) << node.why;
      std::string ours = convert_replacing("utf-8", s.scheme, bad);
      std::string diff = first_difference(ours, reserved_as_replaced(node.out));
      EXPECT_EQ(diff, "") << s.scheme << " " << s.file << ", damage " << seed << ": " << show(bad);
    }
  }
}

TEST(web_text, the_command_replaces_as_text_decoder_does) {
  if (!web_oracles::have("node")) GTEST_SKIP() << "node is not installed";
  const std::string bad = hex("41 81 7F 42 81 30 41 FE FF 84 31 A4 39 C4 E3 81");
  web_oracles::result node = web_oracles::text_decoder("gb18030", bad);
  ASSERT_TRUE(node.ran) << node.why;
  std::string dir = qel::test::temp_folder("web-text");
  qel::test::write_file(dir + "/in", bad);
  qel::test::run_result r =
      qel::test::run_in(dir, "qeliconv --replace=\xEF\xBF\xBD -f gb18030 -t utf-8 in");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(show(r.out), show(reserved_as_replaced(node.out)));
}

}  // namespace
