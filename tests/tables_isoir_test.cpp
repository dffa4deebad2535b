// SPDX-License-Identifier: MIT
// The ISO 8859, Windows, KOI8 and 8-bit ISO-IR sets through the host: conversions between
// sets, marks that stay characters of their own, every mapped code round-tripped through
// UTF-8, the command's examples, and the shared private-use series in every set that uses it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

// Checks table modules from two sides: table_module reads a set's table directly, while convert
// and run_command send text through the host and the command. Expected values are written out in
// conversions, marks and series_sets; the round trip instead holds the host to what the table
// itself says. QELICONV_PATH is set while the globals are initialised, so that it is in place
// before a test body converts, and the last argument makes setenv replace an inherited value.
// Several tests first ask module_built for a module and skip when it is absent.
const bool path_set = setenv("QELICONV_PATH", QEL_MODULE_DIR, 1) == 0;

// Two rules bind a name added here. c1_controls takes its expectation from the prefix "iso-", and
// the round trip wants the same byte back, so no two codes of a set may share a value.
const std::vector<std::string> family = {
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "iso-8859-1",   "iso-8859-2",   "iso-8859-3",
    "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",
    "koi8-r",       "koi8-u",       "koi8-ru",      "iso-ir-70",    "iso-ir-90",    "iso-ir-99",
    "iso-ir-103",   "iso-ir-111",   "iso-ir-123",   "iso-ir-128",   "iso-ir-139",   "iso-ir-142",
    "iso-ir-143",   "iso-ir-152",   "iso-ir-153",   "iso-ir-154",   "iso-ir-155",   "iso-ir-158"};

struct conversion {
  const char* what;
  const char* from;
  const char* to;
  // Filled from a plain literal, which ends at its first zero byte; a case holding a zero byte
  // needs a std::string built with a length.
  std::string in;
  std::string out;  // written before the error, if any
  // Zero when the whole input converts, otherwise the errno value the conversion must stop with.
  int err;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would show up as a dump of the struct's bytes.
void PrintTo(const conversion& c, std::ostream* os) {
  *os << c.from << " to " << c.to << ": " << c.what;
}

// Between sets the value, not the code, carries the character; a mark is never composed
// with the letter after it, nor a composed letter split into mark and letter.
const std::vector<conversion> conversions = {
    {"grave accent, code 0xC1 here and 0x21 there", "iso-ir-103", "iso-ir-55", "\xC1", "\x21", 0},
    {"and back", "iso-ir-55", "iso-ir-103", "\x21", "\xC1", 0},
    {"unit space B, 0x60 there and 0xCB here", "iso-ir-8-1", "iso-ir-155", "\x60", "\xCB", 0},
    {"a mark and a letter stay two characters", "iso-ir-103", "utf-8", "\xC2\x65",
     "\xEE\x80\x87\x65", 0},
    {"the mark's value before a letter encodes to the mark", "utf-8", "iso-ir-142",
     "\xEE\x80\x87\x65", "\xC2\x65", 0},
    {"a composed letter is not decomposed", "utf-8", "iso-ir-103", "a\xC3\xA9", "a", EILSEQ},
    {"a combining mark is not the private value", "utf-8", "iso-ir-90", "\xCC\x80", "", EILSEQ},
    {"the marks agree across the diacritical sets", "iso-ir-70", "iso-ir-128",
     "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xCA\xCB\xCD\xCE\xCF",
     "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xCA\xCB\xCD\xCE\xCF", 0},
    {"diaeresis with accent only in iso-ir-70", "iso-ir-70", "iso-ir-90", "\xC8\xC0", "\xC8",
     EILSEQ},
    {"long solidus overlay only in iso-ir-99 and iso-ir-128", "iso-ir-99", "iso-ir-103", "\xC9", "",
     EILSEQ},
    {"low line not in iso-ir-70", "iso-ir-90", "iso-ir-70", "\xCC", "", EILSEQ},
    {"dollar and number sign sit in the right half", "iso-ir-103", "us-ascii", "\xA4\xA6", "$#", 0},
    {"and are found there from ASCII", "us-ascii", "iso-ir-99", "$#", "\xA4\xA6", 0},
    {"iso-ir-90 has no tilde", "iso-8859-1", "iso-ir-90", "\x24~", "\xA4", EILSEQ},
    {"the function sign is not the florin", "iso-ir-143", "hp-roman8", "\xDD", "", EILSEQ},
    {"the florin is not the function sign", "macintosh", "iso-ir-143", "\xC4", "", EILSEQ},
    {"1987 edition: no euro", "windows-1252", "iso-8859-7", "\x80", "", EILSEQ},
    {"KOI8-RU's short u where KOI8-U has box drawing", "koi8-ru", "koi8-u", "\xA4\xAE", "\xA4",
     EILSEQ},
    {"ECMA Cyrillic against ISO 8859-5", "iso-ir-111", "iso-8859-5", "\xC0\xB1\xA1", "\xB0\xF1\xA1",
     0},
    {"heavy box drawing: iso-ir-99 into iso-ir-155", "iso-ir-99", "iso-ir-155", "\xD6\xD7\xE5",
     "\xC1\xC0\xCA", 0},
    {"iso-ir-158's ezh is not U+0292", "iso-ir-158", "utf-8", "\xF2\xD2", "\xEE\x80\x9E\xC6\xB7",
     0},
};

class between_sets : public testing::TestWithParam<conversion> {};

// An error case checks three things: the error, the output written before it, and that some input
// was left. For "\x24~" from iso-8859-1 to iso-ir-90 the dollar sign becomes 0xA4, the tilde has
// no code, and so fewer than 2 bytes may count as consumed.
TEST_P(between_sets, characters_travel_by_value) {
  const conversion& c = GetParam();
  ASSERT_TRUE(path_set);
  // Both ends are tried before converting, because GTEST_SKIP returns from the test body and so
  // keeps an absent module from being reported as a wrong conversion.
  for (const char* set : {c.from, c.to})
    if (!module_built(set)) GTEST_SKIP() << set << ".so is not built here; not run: " << c.what;
  auto r = convert(c.from, c.to, c.in);
  EXPECT_EQ(r.error, c.err) << c.what;
  EXPECT_EQ(hex(r.out), hex(c.out)) << c.what;
  if (c.err == EILSEQ) EXPECT_LT(r.consumed, c.in.size()) << c.what << ": stops at the character";
}

// Test names may hold only letters, digits and underscores and must be unique within the suite.
// The index keeps two cases with the same pair of sets apart; the first case becomes
// iso_ir_103_to_iso_ir_55_0.
INSTANTIATE_TEST_SUITE_P(cases, between_sets, testing::ValuesIn(conversions),
                         [](const testing::TestParamInfo<conversion>& info) {
                           std::string n = std::string(info.param.from) + "_to_" + info.param.to +
                                           "_" + std::to_string(info.index);
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Code 0x85 stands for the whole C1 range. The iso- sets must give U+0085, which is C2 85 in
// UTF-8, while windows-1252 gives U+2026 there. Each set of the family must map the code to
// something, since an error fails too.
TEST(c1_controls, only_in_the_iso_sets) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8.so is not built here";
  for (const std::string& set : family) {
    auto r = convert(set, "utf-8", "\x85");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    bool iso = set.rfind("iso-", 0) == 0;
    EXPECT_EQ(r.error, 0) << set;
    EXPECT_EQ(r.out == "\xC2\x85", iso) << set << " 0x85 gives " << hex(r.out);
  }
}

// The table is the reference and the host is under test: a code the table leaves empty must fail
// with EILSEQ, and a mapped one must give the UTF-8 form of the table's value and then return to
// the same byte.
TEST(round_trip, every_mapped_code_through_utf8) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8.so is not built here";
  for (const std::string& set : family) {
    table_module t(set);
    ASSERT_NE(t.table, nullptr) << set;
    std::string all, all_utf8;
    for (unsigned c = 0; c < 256; ++c) {
      std::string byte(1, char(c));
      auto r = convert(set, "utf-8", byte);
      uint16_t u = t.to_ucs(c);
      if (u == UCS_BAD_CHAR) {
        EXPECT_EQ(r.error, EILSEQ) << set << " code " << c << " has no character";
        // Unmapped codes stay out of the joined text, where one of them would stop the conversion
        // and hide the codes after it.
        continue;
      }
      ASSERT_EQ(r.error, 0) << set << " code " << c;
      EXPECT_EQ(hex(r.out), hex(utf8(u))) << set << " code " << c;
      auto back = convert("utf-8", set, r.out);
      EXPECT_EQ(back.error, 0) << set << " code " << c;
      EXPECT_EQ(hex(back.out), hex(byte)) << set << " code " << c;
      // Joining the codes puts marks and letters side by side, so the whole-text conversions below
      // also catch a character that is changed by its neighbour, which single bytes cannot show.
      all += byte;
      all_utf8 += r.out;
    }
    // All at once, as one text.
    EXPECT_EQ(convert(set, "utf-8", all).out, all_utf8) << set;
    EXPECT_EQ(convert("utf-8", set, all_utf8).out, all) << set;
  }
}

// Holes have to agree as well, because an unmapped code reads as UCS_BAD_CHAR in both tables and
// is compared like a character.
TEST(round_trip, iso_ir_99_and_iso_ir_128_are_one_table) {
  table_module a("iso-ir-99"), b("iso-ir-128");
  ASSERT_TRUE(a.table && b.table);
  for (unsigned c = 0; c < 256; ++c) EXPECT_EQ(a.to_ucs(c), b.to_ucs(c)) << "code " << c;
}

// ctest runs each test as a process of its own, several at once: the files are per process.
std::string run_command(const std::string& args, const std::string& in) {
  std::string base = testing::TempDir() + "/isoir_" + std::to_string(getpid());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command opens it.
  std::ofstream(base + "_in", std::ios::binary) << in;
  std::string cmd = "QELICONV_PATH=" QEL_MODULE_DIR " " QEL_COMMAND " " + args + " <" + base +
                    "_in >" + base + "_out";
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns a string. After a failure the output is still read and both files are removed.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << args;
  std::ifstream f(base + "_out", std::ios::binary);
  // Stream buffer iterators take the bytes as they are, white space included. The extra
  // parentheses keep the line from being parsed as a function declaration.
  std::string out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(base + "_in");
  std::filesystem::remove(base + "_out");
  return out;
}

// The command's documented examples, end to end.
TEST(command, koi8_r_to_utf7_and_windows_1252_to_utf8) {
  // The three letters are U+041C, U+0438 and U+0440; their 48 bits fill exactly eight base64
  // digits, BBwEOARA. The comma is not a base64 digit, so it ends the run without a closing
  // hyphen.
  EXPECT_EQ(run_command("-f koi8-r -t utf-7", "\xED\xC9\xD2\x2C\x20\x31\x2D\x32\x2E"),
            "+BBwEOARA, 1-2.");
  EXPECT_EQ(hex(run_command("-f windows-1252 -t utf-8", "\x80\x85\x9F")),
            hex("\xE2\x82\xAC\xE2\x80\xA6\xC5\xB8"));
}

TEST(command, iso_ir_103_to_iso_ir_55) {
  if (!module_built("iso-ir-55")) GTEST_SKIP() << "iso-ir-55.so (a 7-bit set) is not built here";
  // The two codes meet at U+E006, which marks places at 0xC1 and iso-ir-55 has at 0x21.
  EXPECT_EQ(hex(run_command("-f iso-ir-103 -t iso-ir-55", "\xC1")), hex("\x21"));
}

// The shared private-use series: every set that uses it, with the code of each value there.
struct series_set {
  const char* name;
  std::map<unsigned, unsigned> values;  // code -> value
  std::vector<unsigned> no_substitute;  // standard code points of those characters, unmapped
};
void PrintTo(const series_set& s, std::ostream* os) { *os << s.name; }

// Common base of the diacritical sets. Values stop following the codes after 0xCA: U+E00F to
// U+E013 belong to 0xCD, 0xCF, 0xCB, 0xCE and 0xCC in that order. 0xC0 and 0xC9 are absent, and
// with adds them where a set has them.
const std::map<unsigned, unsigned> marks = {
    {0xC1, 0xE006}, {0xC2, 0xE007}, {0xC3, 0xE008}, {0xC4, 0xE009}, {0xC5, 0xE00A},
    {0xC6, 0xE00B}, {0xC7, 0xE00C}, {0xC8, 0xE00D}, {0xCA, 0xE00E}, {0xCB, 0xE011},
    {0xCC, 0xE013}, {0xCD, 0xE00F}, {0xCE, 0xE012}, {0xCF, 0xE010}};

// Works on copies, so marks stays as it is. For iso-ir-70 the 14 marks gain 0xC0 and lose 0xCC,
// which leaves 14; a negative drop removes nothing.
std::map<unsigned, unsigned> with(std::map<unsigned, unsigned> m, std::map<unsigned, unsigned> more,
                                  int drop = -1) {
  // insert keeps the entry already there when a code occurs in both maps, so more can add codes
  // but not change the value of one.
  m.insert(more.begin(), more.end());
  if (drop >= 0) m.erase(unsigned(drop));
  return m;
}

// Must stay below marks: globals of one file are initialised in the order they are written, and
// these entries copy from it.
const std::vector<series_set> series_sets = {
    {"iso-ir-8-1", {{0x40, 0xE002}, {0x60, 0xE003}}, {}},
    {"iso-ir-9-1", {{0x40, 0xE002}, {0x60, 0xE003}}, {}},
    {"iso-ir-18", {{0x7C, 0xE019}, {0x5C, 0xE01A}}, {0x03D0, 0x1FBF, 0x1FFE}},
    {"iso-ir-55",
     {{0x21, 0xE006},
      {0x22, 0xE007},
      {0x24, 0xE009},
      {0x23, 0xE00D},
      {0x27, 0xE016},
      {0x26, 0xE017},
      {0x25, 0xE018},
      {0x63, 0xE01B}},
     {0x03D0, 0x1FBF, 0x1FFE}},
    {"iso-ir-70", with(marks, {{0xC0, 0xE005}}, 0xCC), {}},
    {"iso-ir-90", marks, {}},
    {"iso-ir-99", with(marks, {{0xC9, 0xE015}}), {}},
    {"iso-ir-103", marks, {}},
    {"iso-ir-128", with(marks, {{0xC9, 0xE015}}), {}},
    {"iso-ir-142", marks, {}},
    {"iso-ir-143", {{0xDB, 0xE025}, {0xDD, 0xE01D}}, {0x0192, 0x21C0}},
    {"iso-ir-155", {{0xCB, 0xE003}}, {}},
    {"iso-ir-158", {{0xF2, 0xE01E}}, {0x0292}},
    {"cp868", {{0x90, 0xE022}}, {}},
    {"hp-roman8", {{0xBE, 0xE023}}, {0x0192}},
    {"macintosh", {{0xC4, 0xE023}}, {0x0192}},
};

class shared_series : public testing::TestWithParam<series_set> {};

// Decoding is checked over the whole code range, so a private value at an unlisted code fails as
// surely as a missing one. Encoding is then checked for the listed values, the rest of the series,
// the combining marks and the standard code points.
TEST_P(shared_series, each_value_at_its_code_both_ways_and_nothing_else) {
  const series_set& s = GetParam();
  if (!module_built(s.name)) GTEST_SKIP() << s.name << ".so is not built here";
  table_module t(s.name);
  ASSERT_NE(t.table, nullptr);
  // The list mixes widths: 7 bits give 128 codes and 8 bits give 256, so the loop never asks a
  // table for a code beyond its width.
  unsigned size = 1u << t.table->code_bits;
  for (unsigned c = 0; c < size; ++c) {
    uint16_t u = t.to_ucs(c);
    auto v = s.values.find(c);
    if (v != s.values.end())
      EXPECT_EQ(u, v->second) << s.name << " code " << c;
    else
      EXPECT_FALSE(u >= 0xE000 && u <= 0xF8FF) << s.name << " code " << c << " private " << u;
  }
  for (auto [code, value] : s.values) EXPECT_EQ(t.from_ucs(value), code) << s.name;
  // U+E025, at 0xDB in iso-ir-143, is the highest value listed above; a higher one added to
  // series_sets needs this bound raised too.
  for (unsigned u = 0xE000; u <= 0xE025; ++u) {
    bool listed = false;
    for (auto [code, value] : s.values) listed |= value == u;
    if (!listed) EXPECT_EQ(t.from_ucs(u), UCS_BAD_CHAR) << s.name << " U+" << std::hex << u;
  }
  for (unsigned u = 0x0300; u <= 0x036F; ++u)
    EXPECT_EQ(t.from_ucs(u), UCS_BAD_CHAR) << s.name << " combining U+" << std::hex << u;
  // For iso-ir-158 this is U+0292: its ezh at 0xF2 is U+E01E, so the standard code point must find
  // no code rather than fall back to 0xF2.
  for (unsigned u : s.no_substitute)
    EXPECT_EQ(t.from_ucs(u), UCS_BAD_CHAR) << s.name << " U+" << std::hex << u;
}

INSTANTIATE_TEST_SUITE_P(sets, shared_series, testing::ValuesIn(series_sets),
                         [](const testing::TestParamInfo<series_set>& info) {
                           // No index is needed here, as each set is listed once and the names
                           // stay distinct after the replacement.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Values the series skips belong to no set at all. The Standard's indexes (16-bit tables)
// are not of the series: index gb18030 gives the private-use area to GB 18030's user-defined
// codes.
TEST(shared_series_gaps, encode_nowhere) {
  // Walking the folder instead of a list brings a newly built module under this check without a
  // change here.
  for (auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR)) {
    if (e.path().extension() != ".so") continue;  // the name index
    // RTLD_NOW makes an unresolved symbol fail at this line. RTLD_LOCAL keeps the symbols of one
    // module from serving another, since the same name, iconv_module, is looked up in each.
    void* h = dlopen(e.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    // body may be read as a charset_table only when kind says so; a module of another kind, or one
    // without the record, leaves t null and is passed over.
    auto* t = rec && rec->kind == MODULE_KIND_CCS ? static_cast<const charset_table*>(rec->body)
                                                  : nullptr;
    if (t && t->code_bits != 16) {
      for (unsigned u : {0xE000, 0xE001, 0xE004, 0xE014, 0xE01C, 0xE020, 0xE021, 0xE024})
        EXPECT_EQ(t->map_from_ucs(uint16_t(u)), UCS_BAD_CHAR)
            << e.path().stem().string() << " U+" << std::hex << u;
    }
    // t points into the loaded module, so closing has to come after the last lookup.
    dlclose(h);
  }
}

}  // namespace
