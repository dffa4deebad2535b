// SPDX-License-Identifier: MIT
// The PC code pages and the Macintosh, Adobe and other vendor sets beyond their catalogue
// rows: the facts that tell the wanted edition of a base from others, the controls of the
// whole family, the vendors' private values, conversions between sets through the host,
// every code round-tripped through UTF-8, and the command's examples.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

// Holds vendor tables to values written out here, first by reading each table through
// table_module, then by converting through the host, and last by running the command. The sets in
// family go through the control, private-value and round-trip tests, while editions and
// conversions pick out single codes and short texts. The environment variable is set during
// initialisation of the globals, before a test body asks the host for a module, and between_sets
// asserts that this worked.
const bool path_set = setenv("QELICONV_PATH", QEL_MODULE_DIR, 1) == 0;

// A set added here is also held to the lists inside the tests: one with C1 controls must be named
// in c1, and one with private-use values needs its codes in want, or those tests fail.
const std::vector<std::string> family = {
    "cp437",        "cp737",           "cp775",     "cp850",        "cp851",     "cp852",
    "cp855",        "cp856",           "cp857",     "cp860",        "cp861",     "cp862",
    "cp863",        "cp864",           "cp865",     "cp866",        "cp868",     "cp869",
    "cp874",        "cp904",           "cp1006",    "mac-roman",    "mac-ce",    "mac-croatian",
    "mac-cyrillic", "mac-greek",       "mac-thai",  "mac-dingbats", "macintosh", "cp10000",
    "cp10006",      "cp10007",         "cp10029",   "cp10079",      "cp10081",   "adobe-stdenc",
    "adobe-symbol", "adobe-zdingbats", "hp-roman8", "dec-mcs",      "jis_x0201"};

// Codes whose value marks the right edition of the base: other tables of these sets (older
// Apple editions, the charmap IBM856, Perl's hp-roman8, display-glyph PC tables) differ here.
struct decode_case {
  const char* set;
  // The value is compared for decoding only, so a pair may be listed even where encoding that
  // value would give another code.
  unsigned code, ucs;
};
const std::vector<decode_case> editions = {
    {"cp437", 0x85, 0x00E0},        {"cp437", 0x01, 0x0001},        {"cp437", 0x1A, 0x001A},
    {"cp437", 0x7F, 0x007F},        {"cp850", 0xD5, 0x0131},        {"cp866", 0xF0, 0x0401},
    {"cp874", 0x80, 0x20AC},        {"cp864", 0x25, 0x066A},        {"cp856", 0xEE, 0x00AF},
    {"cp856", 0xFA, 0x00B7},        {"cp856", 0xF2, 0x2017},        {"cp851", 0xB7, 0x039D},
    {"cp851", 0xB8, 0x039C},        {"cp851", 0xF7, 0x02DB},        {"cp1006", 0x85, 0x0085},
    {"cp1006", 0xA0, 0x00A0},       {"cp1006", 0xAD, 0x00AD},       {"cp1006", 0xA1, 0x06F0},
    {"cp1006", 0xAA, 0x06F9},       {"cp1006", 0xAB, 0x060C},       {"mac-roman", 0xDB, 0x20AC},
    {"mac-roman", 0xBD, 0x03A9},    {"mac-roman", 0xC4, 0x0192},    {"mac-roman", 0xD0, 0x2013},
    {"mac-roman", 0xD1, 0x2014},    {"mac-cyrillic", 0xA2, 0x0490}, {"mac-cyrillic", 0xB6, 0x0491},
    {"mac-cyrillic", 0xFF, 0x20AC}, {"mac-greek", 0xAF, 0x00B7},    {"mac-croatian", 0xDB, 0x20AC},
    {"mac-thai", 0xDC, 0x200B},     {"mac-thai", 0xDD, 0x2013},     {"mac-thai", 0xDE, 0x2014},
    {"mac-thai", 0xEE, 0x2122},     {"mac-thai", 0xFA, 0x00AE},     {"mac-thai", 0xFB, 0x00A9},
    {"adobe-stdenc", 0x27, 0x2019}, {"adobe-stdenc", 0x60, 0x2018}, {"adobe-symbol", 0xA0, 0x20AC},
    {"hp-roman8", 0xAF, 0x20A4},    {"hp-roman8", 0xEF, 0x00FF},    {"dec-mcs", 0xA8, 0x00A4},
};

// Each entry opens its own table, and ASSERT_NE ends the test at the first set that does not load,
// because the lookup after it needs the table.
TEST(vendor_sets, edition_markers) {
  for (const decode_case& d : editions) {
    table_module t(d.set);
    ASSERT_NE(t.table, nullptr) << d.set;
    EXPECT_EQ(t.to_ucs(d.code), d.ucs) << d.set << " code " << std::hex << d.code;
  }
}

// C0 controls and DEL everywhere; C1 controls exactly in these six.
TEST(vendor_sets, controls) {
  // This set decides which of two rules applies to codes 0x80 to 0x9F: its members must return the
  // code itself, while the others must not return a C1 control. Thus dec-mcs has U+0085 at 0x85,
  // and cp437 passes with U+00E0 there.
  const std::set<std::string> c1 = {"cp1006",    "adobe-stdenc", "adobe-symbol",
                                    "hp-roman8", "dec-mcs",      "jis_x0201"};
  for (const std::string& set : family) {
    table_module t(set);
    ASSERT_NE(t.table, nullptr) << set;
    for (unsigned c = 0; c < 0x20; ++c) EXPECT_EQ(t.to_ucs(c), c) << set << " code " << c;
    EXPECT_EQ(t.to_ucs(0x7F), 0x7F) << set;
    for (unsigned c = 0x80; c < 0xA0; ++c) {
      uint16_t u = t.to_ucs(c);
      if (c1.count(set))
        EXPECT_EQ(u, c) << set << " code " << c;
      else
        EXPECT_FALSE(u >= 0x80 && u < 0xA0) << set << " code " << c << " is a C1 control";
    }
  }
}

// Every private-use value of the family, by set and code; the sets not named have none.
TEST(vendor_sets, private_values_exactly_as_assigned) {
  // Not const, because the loops below add runs of codes and the comparison indexes it with every
  // set of the family.
  std::map<std::string, std::map<unsigned, unsigned>> want = {
      {"cp868", {{0x90, 0xE022}}},
      {"hp-roman8", {{0xBE, 0xE023}}},
      {"macintosh", {{0xC4, 0xE023}}},
      {"mac-roman", {{0xF0, 0xF8FF}}},
      {"mac-croatian", {{0xD8, 0xF8FF}}},
      {"mac-greek", {{0xFF, 0xF8A0}}},
      {"adobe-symbol",
       {{0xD3, 0xF6D9},
        {0xD2, 0xF6DA},
        {0xD4, 0xF6DB},
        {0x60, 0xF8E5},
        {0xBD, 0xF8E6},
        {0xBE, 0xF8E7},
        {0xE2, 0xF8E8},
        {0xE3, 0xF8E9},
        {0xE4, 0xF8EA},
        {0xF4, 0xF8F5}}},
  };
  // The ten codes 0xE6 to 0xEF take U+F8EB to U+F8F4, which ends just below the U+F8F5 given to
  // 0xF4 above.
  for (unsigned c = 0xE6; c <= 0xEF; ++c) want["adobe-symbol"][c] = 0xF8EB + (c - 0xE6);
  // Nine codes carry on after U+F8F5, from U+F8F6 at 0xF6 to U+F8FE at 0xFE. 0xF5 lies between the
  // runs and has no entry, so a private value there would fail.
  for (unsigned c = 0xF6; c <= 0xFE; ++c) want["adobe-symbol"][c] = 0xF8F6 + (c - 0xF6);
  // Fourteen codes, from U+F8D7 at 0x80 to U+F8E4 at 0x8D, one below the U+F8E5 that adobe-symbol
  // has at 0x60.
  for (unsigned c = 0x80; c <= 0x8D; ++c) want["adobe-zdingbats"][c] = 0xF8D7 + (c - 0x80);
  for (const std::string& set : family) {
    table_module t(set);
    ASSERT_NE(t.table, nullptr) << set;
    std::map<unsigned, unsigned> got;
    // Collects what the table really holds in the private-use area, so that comparing whole maps
    // finds a missing value, a wrong one and an extra one alike.
    for (unsigned c = 0; c < 256; ++c)
      if (uint16_t u = t.to_ucs(c); u >= 0xE000 && u <= 0xF8FF) got[c] = u;
    // Indexing creates an empty map for a set not named in want, which turns silence there into
    // the demand that the set has no private values.
    EXPECT_EQ(got, want[set]) << set;
    // Encoding must lead back to the same code, so within a set no two codes may share a private
    // value.
    for (auto [code, value] : got) EXPECT_EQ(t.from_ucs(value), code) << set;
  }
  // The private forms stand in for these; the standard code points have no code.
  table_module symbol("adobe-symbol"), zapf("adobe-zdingbats");
  for (unsigned u : {0x00A9, 0x00AE, 0x2122}) EXPECT_EQ(symbol.from_ucs(u), UCS_BAD_CHAR) << u;
  for (unsigned u = 0x2768; u <= 0x2775; ++u) EXPECT_EQ(zapf.from_ucs(u), UCS_BAD_CHAR) << u;
}

// The Thai part is a fixed offset: 0xA1 gives U+0E01 and 0xDA gives U+0E3A.
TEST(vendor_sets, mac_thai_holds_the_thai_block_in_tis_620_order) {
  table_module t("mac-thai");
  ASSERT_NE(t.table, nullptr);
  for (unsigned c = 0xA1; c <= 0xFB; ++c) {
    // These codes are not on the offset. editions gives the values for 0xDC to 0xDE, 0xEE, 0xFA
    // and 0xFB, such as U+2122 at 0xEE.
    if ((c >= 0xDB && c <= 0xDE) || c == 0xEE || c == 0xFA || c == 0xFB) continue;
    EXPECT_EQ(t.to_ucs(c), 0x0E00 + (c - 0xA0)) << "code " << std::hex << c;
  }
}

// The loop can start at 0x21 because the controls test already fixes the codes below 0x20 for both
// sets. 0x80 to 0x8D are left out as the ornaments, and holes elsewhere must coincide.
TEST(vendor_sets, the_two_dingbat_sets_differ_only_at_0x20_and_the_ornaments) {
  table_module mac("mac-dingbats"), zapf("adobe-zdingbats");
  ASSERT_TRUE(mac.table && zapf.table);
  for (unsigned c = 0x21; c < 0x100; ++c) {
    if (c >= 0x80 && c <= 0x8D) continue;
    EXPECT_EQ(mac.to_ucs(c), zapf.to_ucs(c)) << "code " << std::hex << c;
  }
  EXPECT_EQ(mac.to_ucs(0x20), 0x0020);
  // Decoding gives the no-break space, yet U+0020 still encodes to 0x20, as the case of the
  // dingbat space in conversions shows.
  EXPECT_EQ(zapf.to_ucs(0x20), 0x00A0);
}

// Through the host the value carries the character from set to set; the one-way values of
// the Adobe sets and the shared values of mac-thai and cp1006 encode as the tables say.
struct conversion {
  const char* what;
  const char* from;
  const char* to;
  std::string in;
  std::string out;  // written before the error, if any
  // Zero for a complete conversion. With EILSEQ the output must hold just what precedes the
  // character that has no code.
  int err;
};

// Each case turns on the value between the two tables: 0xC4 in macintosh is U+E023, which
// hp-roman8 has at 0xBE and mac-roman lacks. Cases from a set to itself show which code wins when
// several share a value; cp1006 turns 0xB1 into 0xB2.
const std::vector<conversion> conversions = {
    {"Mac Roman into Windows Latin 1", "mac-roman", "windows-1252", "caf\x8E \xDB\xD0\xD2\xD3",
     "caf\xE9 \x80\x96\x93\x94", 0},
    {"the Apple logo has no place there", "mac-roman", "windows-1252", "a\xF0", "a", EILSEQ},
    {"the older layout's dashes are the other way round", "macintosh", "mac-roman", "\xD0\xD1",
     "\xD1\xD0", 0},
    {"the older layout's florin is the private one", "macintosh", "mac-roman", "\xC4", "", EILSEQ},
    {"which hp-roman8 shares", "macintosh", "hp-roman8", "\xC4", "\xBE", 0},
    {"cp10000 has the Ohm sign, not omega", "cp10000", "mac-roman", "\xBD", "", EILSEQ},
    {"current Apple Cyrillic has the euro and the Ukrainian ghe", "mac-cyrillic", "cp10007", "\xFF",
     "", EILSEQ},
    {"cp10007 keeps the cent sign", "cp10007", "mac-cyrillic", "\xA2", "", EILSEQ},
    {"PC double box drawing", "cp437", "utf-8", "\x85\xC9\xCD\xBB",
     "\xC3\xA0\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", 0},
    {"cp851's heavy box drawing", "cp851", "utf-8", "\xC9\xCD\xBB",
     "\xE2\x94\x8F\xE2\x94\x81\xE2\x94\x93", 0},
    {"cp851 has no double box drawing", "cp437", "cp851", "\xC9", "", EILSEQ},
    {"heavy box drawing from cp868 into cp851", "cp868", "cp851", "\xCB\xCF\xBD", "\xC9\xCD\xBB",
     0},
    {"cp868's digits are the extended Arabic-Indic ones", "utf-8", "cp868", "\xDB\xB0\xD9\xA0",
     "\x80", EILSEQ},
    {"cp864's percent is the Arabic one", "us-ascii", "cp864", "%", "", EILSEQ},
    {"cp904's upper half", "cp904", "utf-8", "\x80\xFD\xFE\x81", "\xC2\xA2\xC2\xAC\xC2\xA6",
     EILSEQ},
    {"cp1006's two final alefs become the higher", "cp1006", "cp1006", "\xB1\xB2", "\xB2\xB2", 0},
    {"mac-thai's variants become the ordinary codes", "mac-thai", "mac-thai",
     "\x83\x88\x98\x92\x8F", "\xE8\xE8\xE8\xD1\xED", 0},
    {"mac-dingbats' brackets encode from the highest code", "mac-dingbats", "mac-dingbats",
     "\x80\x81\x84\x85", "\x82\x83\x88\x89", 0},
    {"Adobe Symbol delta decodes to the increment sign", "adobe-symbol", "utf-8", "\x44\x57\x6D",
     "\xE2\x88\x86\xE2\x84\xA6\xCE\xBC", 0},
    {"and the Greek letters encode one way", "utf-8", "adobe-symbol",
     "\xCE\x94\xCE\xA9\xC2\xB5 \xC2\xA0", "\x44\x57\x6D\x20\x20", 0},
    {"Adobe Standard quotes", "adobe-stdenc", "utf-8", "\x27\x60\x2D",
     "\xE2\x80\x99\xE2\x80\x98\xC2\xAD", 0},
    {"the ASCII quote and hyphen", "us-ascii", "adobe-stdenc", "'-", "\xA9\x2D", 0},
    {"a dingbat space from Apple to Adobe", "mac-dingbats", "adobe-zdingbats", "\x20\x21",
     "\x20\x21", 0},
    {"jis_x0201's yen sign and overline", "jis_x0201", "utf-8", "\x5C\x7E", "\xC2\xA5\xE2\x80\xBE",
     0},
    {"so the backslash has no code", "us-ascii", "jis_x0201", "a\\", "a", EILSEQ},
    {"half-width katakana", "jis_x0201", "utf-16be", "\xA1\xDF", "\xFF\x61\xFF\x9F", 0},
};

// The cases run in one loop rather than as separate tests, so a set that is not built sets aside
// only its own cases and the remaining ones are still checked.
TEST(between_sets, characters_travel_by_value) {
  ASSERT_TRUE(path_set);
  std::string not_run;
  for (const conversion& c : conversions) {
    auto r = convert(c.from, c.to, c.in);
    // EBADF is the sign that a set could not be opened. It is handled before the comparisons,
    // where it would count as a wrong result.
    if (r.error == EBADF) {  // a set of another family that this tree does not build
      not_run += std::string(" ") + c.from + " -> " + c.to + ";";
      continue;
    }
    EXPECT_EQ(r.error, c.err) << c.what;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.what;
    if (c.err == EILSEQ) EXPECT_LT(r.consumed, c.in.size()) << c.what << ": stops at the character";
  }
  // Skipping waits until the loop is done, so that each case that can run has run. A failure
  // recorded earlier still fails the test, as GoogleTest ranks it above a skip.
  if (!not_run.empty()) GTEST_SKIP() << "not built here:" << not_run;
}

// Three strings grow side by side, for mapped codes only: the codes, their UTF-8 text, and the
// codes that text encodes to. The third is needed because shared values make the way back differ
// from the way out.
TEST(round_trip, every_mapped_code_through_utf8) {
  for (const std::string& set : family) {
    table_module t(set);
    ASSERT_NE(t.table, nullptr) << set;
    std::string all, all_utf8, all_back;
    for (unsigned c = 0; c < 256; ++c) {
      std::string byte(1, char(c));
      uint16_t u = t.to_ucs(c);
      auto r = convert(set, "utf-8", byte);
      if (u == UCS_BAD_CHAR) {
        EXPECT_EQ(r.error, EILSEQ) << set << " code " << c << " has no character";
        continue;
      }
      // ASSERT rather than EXPECT, since the output of this conversion is the input of the next
      // one.
      ASSERT_EQ(r.error, 0) << set << " code " << c;
      EXPECT_EQ(hex(r.out), hex(utf8(u))) << set << " code " << c;
      // A code sharing its value with higher codes comes back as the highest of them.
      std::string code_back(1, char(t.from_ucs(u)));
      auto back = convert("utf-8", set, r.out);
      EXPECT_EQ(back.error, 0) << set << " code " << c;
      // Compared with the table's own choice, not with the starting byte: 0xB1 in cp1006 shares
      // its value with 0xB2, so 0xB2 is the right answer for both.
      EXPECT_EQ(hex(back.out), hex(code_back)) << set << " code " << c;
      all += byte;
      all_utf8 += r.out;
      all_back += code_back;
    }
    EXPECT_EQ(convert(set, "utf-8", all).out, all_utf8) << set;
    EXPECT_EQ(convert("utf-8", set, all_utf8).out, all_back) << set;
  }
}

// The command's examples, end to end.
TEST(command, examples) {
  struct example {
    const char* args;
    std::string in, out;
  };
  // The UTF-16 text is given a length of 6 because it contains a zero byte, at which a plain
  // literal would end after three bytes. Behind the byte order mark FF FE, 0x5C becomes U+00A5,
  // written A5 00, and 0xB1 becomes U+FF71, written 71 FF.
  const std::vector<example> examples = {
      {"-f cp437 -t utf-8", "\x9B\xE1\xFB", "\xC2\xA2\xC3\x9F\xE2\x88\x9A"},
      {"-f mac-roman -t windows-1252", "\x8E\xDB", "\xE9\x80"},
      {"-f adobe-symbol -t utf-8", "\x61\x44\xA0", "\xCE\xB1\xE2\x88\x86\xE2\x82\xAC"},
      {"-f jis_x0201 -t utf-16", "\x5C\xB1", std::string("\xFF\xFE\xA5\x00\x71\xFF", 6)},
  };
  // A folder of its own: other test runs on the machine share /tmp.
  const std::string dir = temp_folder("vendor");
  for (const example& e : examples) {
    // The same file is rewritten for each example, and the command reads it by its bare name
    // because run_in runs it inside dir.
    write_file(dir + "/in", e.in);
    run_result r = run_in(dir, std::string("qeliconv ") + e.args + " <in");
    EXPECT_EQ(r.status, 0) << e.args << ": " << r.err;
    EXPECT_EQ(hex(r.out), hex(e.out)) << e.args;
  }
  // The checks in the loop are EXPECTs, which do not return, so a failing example still leads to
  // this removal.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
