// SPDX-License-Identifier: MIT
// Escapes: printf-style formats with one integer, for characters the target lacks
// (qel_iconv_set_unicode_subst, --unicode-subst) and for invalid input bytes
// (qel_iconv_set_byte_subst, --byte-subst). The converter formats them itself; the C
// library's snprintf, given the same checked formats here, is the reference.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/fallback_convert.hpp"

namespace {

std::string printed(const char* format, unsigned value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

qel::test::outcome run(const char* to, const std::string& in, const char* unicode,
                       const char* bytes, size_t room = 0) {
  return qel::test::convert(to, in, {nullptr, unicode, bytes}, room);
}

using qel::test::plain;

// Every kind of conversion, flag, width, precision and length modifier.
const char* const formats[] = {
    "<U+%04X>", "&#%d;", "\\x%02X", "%i",     "%u",     "%o",    "%#o",      "%x",
    "%#x",      "%#X",   "[%8X]",   "[%-8x]", "[%08d]", "[%+d]", "[% d]",    "[%.6x]",
    "[%10.6X]", "%lu",   "%llX",    "%jd",    "%zx",    "%tu",   "100%% %d", "%-+08.3d|",
    "%#.0o",    "%.0x",  "%.60X",   "%-060d", "%08.3x",
};

// UTF-8 of one value.
std::string utf8(unsigned c) {
  if (c < 0x800) return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {char(0xE0 | c >> 12), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  return {char(0xF0 | c >> 18), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
          char(0x80 | (c & 0x3F))};
}

TEST(Escape, FormatsAsPrintfDoes) {
  for (const char* f : formats) {
    SCOPED_TRACE(f);
    for (unsigned v : {0x80u, 0xFFu, 0x20ACu, 0x4E2Du, 0x1F600u, 0x10FFFDu}) {
      auto r = run("us-ascii", "a" + utf8(v) + "b", f, nullptr);
      EXPECT_EQ(r.out, "a" + printed(f, v) + "b") << std::hex << v;
      EXPECT_EQ(r.replaced, 1u);
    }
    for (unsigned v : {0x80u, 0xC0u, 0xFFu})  // bytes no UTF-8 sequence starts with
      EXPECT_EQ(run("us-ascii", std::string("a") + char(v) + "b", nullptr, f).out,
                "a" + printed(f, v) + "b");
  }
}

TEST(Escape, RefusedFormats) {
  qel_iconv_t cd = qel_iconv_open("us-ascii", "utf-8");
  for (const char* f :
       {"",       "plain", "%",
        "%s",     "%c",    "%n",
        "%p",     "%f",    "%d%d",
        "%*d",    "%.*d",  "%hhx",
        "%hx",    "%5",    "%%",
        "%1$d",   "%Lf",   "\xff%d",
        "%0999d", "%.70x", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghij%d"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(qel_iconv_set_unicode_subst(cd, f), EINVAL);
    EXPECT_EQ(qel_iconv_set_byte_subst(cd, f), EINVAL);
  }
  // What the target cannot write: a text, or a digit of the conversion.
  EXPECT_EQ(qel_iconv_set_unicode_subst(cd, "\u20ac%d"), EILSEQ);
  qel_iconv_close(cd);
  cd = qel_iconv_open("iso-ir-21", "utf-8");  // German ISO 646: no [ or ]
  EXPECT_EQ(qel_iconv_set_unicode_subst(cd, "[%X]"), EILSEQ);
  EXPECT_EQ(qel_iconv_set_unicode_subst(cd, "<%X>"), 0);
  EXPECT_EQ(qel_iconv_set_unicode_subst(cd, nullptr), 0);  // removed again
  qel_iconv_close(cd);
}

struct stateful_case {
  const char* to;
  std::string in;      // UTF-8, with characters the target lacks and invalid bytes
  std::string expect;  // the text whose plain conversion the output is: {uXXXX} and {bXX}
                       // stand for the escapes of a character and of a byte
};

// `expect` with its escapes written through the formats (snprintf: the formats are ours).
std::string expanded(const std::string& expect, const char* unicode, const char* bytes) {
  std::string out;
  for (size_t i = 0; i < expect.size();) {
    if (expect[i] != '{') {
      out += expect[i++];
      continue;
    }
    size_t end = expect.find('}', i);
    unsigned v = unsigned(std::stoul(expect.substr(i + 2, end - i - 2), nullptr, 16));
    out += printed(expect[i + 1] == 'u' ? unicode : bytes, v);
    i = end + 1;
  }
  return out;
}

TEST(Escape, StatefulTargetsStayRight) {
  const stateful_case cases[] = {
      {"iso-8859-1", "\u00e9\u20ac\u00e9\xff\u00e9", "\u00e9{u20AC}\u00e9{bFF}\u00e9"},
      {"cp037", "\u00e9\u20ac\u00e9\xff\u00e9", "\u00e9{u20AC}\u00e9{bFF}\u00e9"},
      {"iso-10646-ucs-2", "\u00e9\U0001F600\u00e9\xff", "\u00e9{u1F600}\u00e9{bFF}"},
      // UTF-7 writes every character; invalid bytes inside a run and outside one.
      {"utf-7",
       "\u00e9\xff\u00e9\U0001F600\xff"
       "a\xff",
       "\u00e9{bFF}\u00e9\U0001F600{bFF}a{bFF}"},
      {"iso-2022-cn", "\u4e2d\u20ac\u4e2d\xff\u4e2d\n\u4e2d\xe2\x82",
       "\u4e2d{u20AC}\u4e2d{bFF}\u4e2d\n\u4e2d{bE2}{b82}"},
  };
  const std::pair<const char*, const char*> kinds[] = {
      {"<U+%04X>", "[%02X]"}, {"&#%d;", "\\x%02x"}, {"%#x", "<%03o>"}, {"[%-7X]", "%+d"}};
  for (const auto& c : cases) {
    for (auto [unicode, bytes] : kinds) {
      SCOPED_TRACE(std::string(c.to) + " " + unicode + " " + bytes);
      std::string want = plain(c.to, expanded(c.expect, unicode, bytes));
      auto r = run(c.to, c.in, unicode, bytes);
      EXPECT_EQ(r.err, 0);
      EXPECT_EQ(r.out, want);
      for (size_t room : {24, 25, 27, 31})
        EXPECT_EQ(run(c.to, c.in, unicode, bytes, room).out, want);
    }
  }
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

TEST(Escape, TheCommand) {
  std::string dir = qel::test::temp_folder("escape");
  qel::test::write_file(dir + "/in", "\u00e9\u20ac\u4e2d\xff\n");
  auto r = qel::test::run_in(
      dir, "qeliconv -t iso-8859-1 --unicode-subst='&#%d;' --byte-subst='\\x%02X' in");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xe9&#8364;&#20013;\\xFF\n");
  EXPECT_EQ(r.err, "qeliconv: 3 characters replaced\n");
  // Escapes win over --replace; transliteration comes first.
  r = qel::test::run_in(dir,
                        "qeliconv -t ascii//TRANSLIT --replace=* --unicode-subst='<U+%04X>' in");
  EXPECT_EQ(r.out, "eEUR<U+4E2D>*\n");
  EXPECT_EQ(r.status, 0);
  for (const char* bad : {"--unicode-subst=%s", "--byte-subst=%d%d", "--unicode-subst=x"}) {
    r = qel::test::run_in(dir, std::string("qeliconv -t ascii ") + quoted(bad) + " in");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("is not a format with one integer conversion"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  r = qel::test::run_in(dir, "qeliconv -t iso-ir-21 --unicode-subst='[%X]' in");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: --unicode-subst: \"[%X]\" cannot be written in iso-ir-21\n");
}

}  // namespace
