// SPDX-License-Identifier: MIT
// //TRANSLIT, --unicode-subst and --byte-subst through the library and the command: what a
// target lacks is written as its first transliteration the target can write, an escape, the
// replacement, '?' or nothing, always through the target's own encoder, so that the bytes are
// those of the plain conversion of the text that stands in its place.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/fallback_convert.hpp"

namespace {

using qel::test::convert;
using qel::test::options;
using qel::test::outcome;
using qel::test::plain;

struct translit_case {
  const char* what;
  const char* to;
  std::string in;      // UTF-8
  std::string expect;  // UTF-8: the text whose plain conversion the output is
  size_t transliterated, defaulted, skipped, replaced;
  options opt;
};

// clang-format off
const translit_case cases[] = {
    {"the examples into ASCII", "us-ascii//TRANSLIT",
     "caf\u00e9 \u0152 \u00df \u20ac \u201cq\u201d \u2026 \u00bd \ufb01 \uff21 \u2122 \u0141",
     "cafe OE ss EUR \"q\" ...  1/2  fi A (TM) L", 12, 0, 0, 0, {}},
    {"a nearer character where the target has it", "iso-8859-1//TRANSLIT",
     "caf\u00e9 \u0152 \u20ac \u0151 \u00bd \u01e2 \u01d6 \u2126",
     "caf\u00e9 OE EUR o \u00bd \u00c6 \u00fc ?", 5, 1, 0, 1, {}},
    {"cp1252 keeps what it has", "cp1252//translit",
     "\u20ac \u0152 \u201cq\u201d \u0141 \u0151 \ufb01 \u2122 \u00bd",
     "\u20ac \u0152 \u201cq\u201d L o fi \u2122 \u00bd", 3, 0, 0, 0, {}},
    {"koi8-r: Cyrillic letters without their marks", "koi8-r//TRANSLIT",
     "\u00e9 \u0400 \u0401 \u2122 \u00df \u045d", "e \u0415 \u0401 (TM) ss \u0438", 5, 0, 0, 0, {}},
    {"cp037, an EBCDIC target", "cp037//TRANSLIT", "\u00e9 \u0152 \u20ac \u00bd \u2026",
     "\u00e9 OE EUR \u00bd ...", 3, 0, 0, 0, {}},
    {"UTF-7 writes every character: nothing to transliterate", "utf-7//TRANSLIT",
     "\u00e9\U0001D400\u00e9 \u00bd", "\u00e9\U0001D400\u00e9 \u00bd", 0, 0, 0, 0, {}},
    {"a mark that stands alone goes, as the system iconv drops it", "us-ascii//TRANSLIT",
     "e\u0301t\u00e9", "ete", 2, 0, 0, 0, {}},
    {"no candidate: '?', counted", "us-ascii//TRANSLIT", "a\u4e2db\u20ac", "a?bEUR", 1, 1, 0, 1,
     {}},
    {"no candidate: EBCDIC's own '?'", "cp037//TRANSLIT", "a\u4e2db", "a?b", 0, 1, 0, 1, {}},
    {"//TRANSLIT//IGNORE drops it", "us-ascii//TRANSLIT//IGNORE", "a\u4e2db\u20ac", "abEUR", 1, 0,
     1, 0, {}},
    {"//IGNORE//TRANSLIT, any case", "us-ascii//ignore//Translit", "a\u4e2db\u20ac", "abEUR", 1, 0,
     1, 0, {}},
    {"the replacement instead of '?'", "us-ascii//TRANSLIT", "a\u4e2db\u20ac", "a*bEUR", 1, 0, 0, 1,
     {"*"}},
    {"an escape instead of '?'", "us-ascii//TRANSLIT", "a\u4e2db\u20ac", "a<U+4E2D>bEUR", 1, 0, 0,
     1, {nullptr, "<U+%04X>"}},
    {"ISO-2022-CN: transliterations between shifts", "iso-2022-cn//TRANSLIT",
     "\u4e2d\u2122\u4e2d\ufb01", "\u4e2d(TM)\u4e2dfi", 2, 0, 0, 0, {}},
};
// clang-format on

TEST(Translit, CasesThroughTheLibrary) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string want = plain(c.to, c.expect);
    outcome o = convert(c.to, c.in, c.opt);
    EXPECT_EQ(o.err, 0);
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.transliterated, c.transliterated);
    EXPECT_EQ(o.defaulted, c.defaulted);
    EXPECT_EQ(o.skipped, c.skipped);
    EXPECT_EQ(o.replaced, c.replaced);
    EXPECT_EQ(o.returned, c.transliterated + c.defaulted);  // as iconv(3): irreversible ones
    // Whole or not at all: any room per call gives the same bytes.
    // (At least the longest candidate, with an ISO 2022 designation and shift before it.)
    for (size_t room : {8, 9, 10, 13})
      EXPECT_EQ(convert(c.to, c.in, c.opt, room).out, want) << room;
  }
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

TEST(Translit, CasesThroughTheCommand) {
  std::string dir = qel::test::temp_folder("translit");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qel::test::write_file(dir + "/in", c.in);
    std::string line = "qeliconv --verbose -f utf-8 -t " + quoted(c.to);
    if (c.opt.replace) line += " --replace=" + quoted(c.opt.replace);
    if (c.opt.unicode_subst) line += " --unicode-subst=" + quoted(c.opt.unicode_subst);
    line += " in";
    auto r = qel::test::run_in(dir, line);
    EXPECT_EQ(r.out, plain(c.to, c.expect));
    EXPECT_EQ(r.status, c.skipped ? 1 : 0) << r.err;  // dropping is still a failure, as -c
    char counts[128];
    std::snprintf(counts, sizeof counts,
                  "qeliconv: %zu character%s transliterated, %zu written as ?\n", c.transliterated,
                  c.transliterated == 1 ? "" : "s", c.defaulted);
    EXPECT_NE(r.err.find(counts), std::string::npos) << r.err;
    size_t replaced = c.replaced - c.defaulted;
    EXPECT_EQ(r.err.find("replaced") != std::string::npos, replaced > 0) << r.err;
  }
}

TEST(Translit, CountsOnlyWithVerbose) {
  std::string dir = qel::test::temp_folder("translit");
  qel::test::write_file(dir + "/in", "caf\u00e9 \u4e2d\n");
  auto r = qel::test::run_in(dir, "qeliconv -t ascii//TRANSLIT in");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cafe ?\n");
  EXPECT_EQ(r.err, "");
  r = qel::test::run_in(dir, "qeliconv --verbose -t ascii//TRANSLIT in");
  EXPECT_EQ(r.err, "in:\nqeliconv: 1 character transliterated, 1 written as ?\n");
}

TEST(Translit, InvalidInputStillStops) {
  // Transliteration is for characters the target lacks; bad input is an error as before.
  outcome o = convert("us-ascii//TRANSLIT",
                      "a\xff"
                      "b",
                      {});
  EXPECT_EQ(o.err, EILSEQ);
  EXPECT_EQ(o.out, "a");
}

TEST(Translit, FlagsThroughTheLibrary) {
  qel_iconv_t cd = qel_iconv_open("us-ascii//translit", "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  EXPECT_EQ(qel_iconv_get_options(cd), unsigned(QEL_ICONV_OPT_TRANSLIT));
  EXPECT_EQ(qel_iconv_set_options(cd, 0), 0);
  EXPECT_EQ(qel_iconv_get_options(cd), 0u);
  EXPECT_EQ(qel_iconv_set_options(cd, QEL_ICONV_OPT_TRANSLIT), 0);
  EXPECT_EQ(qel_iconv_set_options(cd, 1u << 12), EINVAL);
  EXPECT_EQ(qel_iconv_get_options(cd), unsigned(QEL_ICONV_OPT_TRANSLIT));
  std::string in = "\u00e9\u00e9";
  char* ip = in.data();
  size_t ileft = in.size();
  char buf[8];
  char* op = buf;
  size_t oleft = sizeof buf;
  EXPECT_EQ(qel_iconv(cd, &ip, &ileft, &op, &oleft), 2u);
  EXPECT_EQ(std::string(buf, op), "ee");
  // A caller built against a shorter counts record gets only its part.
  size_t first = 99;
  EXPECT_EQ(qel_iconv_get_counts(cd, reinterpret_cast<qel_iconv_counts*>(&first), sizeof first), 0);
  EXPECT_EQ(first, 2u);
  qel_iconv_close(cd);
  EXPECT_EQ(qel_iconv_open("us-ascii//BOGUS", "utf-8"), reinterpret_cast<qel_iconv_t>(-1));
}

}  // namespace
