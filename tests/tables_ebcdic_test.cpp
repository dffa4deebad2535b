// The EBCDIC sets beyond their catalogue rows: the control handling of each family looked up
// code by code, records with tabs and line feeds through the host, every mapped code through
// utf-8 and back, and the command on mainframe text.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

enum class controls { published, rule, chart };

struct ebcdic_set {
  const char* name;
  controls family;
};

constexpr ebcdic_set sets[] = {
    {"cp037", controls::published},
    {"cp038", controls::rule},
    {"cp273", controls::rule},
    {"cp274", controls::rule},
    {"cp275", controls::rule},
    {"cp277", controls::rule},
    {"cp278", controls::rule},
    {"cp280", controls::rule},
    {"cp281", controls::rule},
    {"cp284", controls::rule},
    {"cp285", controls::rule},
    {"cp290", controls::rule},
    {"cp297", controls::rule},
    {"cp420", controls::rule},
    {"cp423", controls::rule},
    {"cp424", controls::published},
    {"cp500", controls::published},
    {"cp870", controls::rule},
    {"cp871", controls::rule},
    {"cp875", controls::published},
    {"cp880", controls::rule},
    {"cp905", controls::rule},
    {"cp918", controls::rule},
    {"cp1026", controls::published},
    {"ebcdic-at-de", controls::rule},
    {"ebcdic-at-de-a", controls::rule},
    {"ebcdic-ca-fr", controls::rule},
    {"ebcdic-dk-no", controls::rule},
    {"ebcdic-dk-no-a", controls::rule},
    {"ebcdic-es", controls::rule},
    {"ebcdic-fi-se", controls::rule},
    {"ebcdic-fi-se-a", controls::rule},
    {"ebcdic-fr", controls::rule},
    {"ebcdic-it", controls::rule},
    {"ebcdic-pt", controls::rule},
    {"ebcdic-uk", controls::rule},
    {"ebcdic-us", controls::rule},
    {"osd_ebcdic_df04_1", controls::chart},
    {"osd_ebcdic_df04_15", controls::chart},
};

// A table module opened directly, for its two lookups.
// Each family's control handling and the catalogue's notable codes, straight on the tables.
TEST(ebcdic_tables, control_areas_and_notable_codes) {
  constexpr uint16_t bad = UCS_BAD_CHAR;
  struct lookup {
    const char* set;
    bool decode;  // code -> UCS, else UCS -> code
    uint16_t in, out;
  };
  const lookup cases[] = {
      // Published controls: the base's assignments, the same in all five sets.
      {"cp037", true, 0x05, 0x0009},
      {"cp037", true, 0x15, 0x0085},
      {"cp037", true, 0x25, 0x000A},
      {"cp037", true, 0x07, 0x007F},
      {"cp037", true, 0x3F, 0x001A},
      {"cp037", true, 0xFF, 0x009F},
      {"cp037", false, 0x007F, 0x07},
      {"cp424", true, 0x25, 0x000A},
      {"cp424", true, 0xFF, 0x009F},
      {"cp500", true, 0x05, 0x0009},
      {"cp500", true, 0x15, 0x0085},
      {"cp1026", true, 0x07, 0x007F},
      {"cp1026", true, 0x3F, 0x001A},
      {"cp875", true, 0x25, 0x000A},
      // cp875: seven codes decode to U+001A; it encodes from the highest.
      {"cp875", true, 0x3F, 0x001A},
      {"cp875", true, 0xDC, 0x001A},
      {"cp875", false, 0x001A, 0xFD},
      // The control rule: C0 by number, 0x20..0x3F empty, 0xFF is DEL, no C1 controls.
      {"ebcdic-us", true, 0x05, 0x0005},
      {"ebcdic-us", true, 0x15, 0x0015},
      {"ebcdic-us", true, 0x25, bad},
      {"ebcdic-us", true, 0xFF, 0x007F},
      {"ebcdic-us", false, 0x000A, 0x0A},
      {"ebcdic-us", false, 0x007F, 0xFF},
      {"ebcdic-us", false, 0x0085, bad},
      {"cp423", true, 0xC1, 0x0041},
      {"cp423", true, 0xF0, 0x0030},
      {"cp423", true, 0xFF, 0x007F},
      {"cp423", false, 0x0030, 0xF0},
      {"cp423", true, 0xCA, bad},
      {"cp423", true, 0xE1, bad},
      {"cp423", true, 0xFD, bad},
      {"cp423", true, 0xFE, bad},
      {"ebcdic-pt", true, 0x09, 0x0009},
      // Overline and tilde.
      {"cp273", true, 0xBC, 0x203E},
      {"cp273", false, 0x00AF, bad},
      {"cp871", false, 0x203E, 0xBC},
      {"cp285", false, 0x007E, 0xA1},
      {"cp285", false, 0x203E, 0xBC},
      {"cp285", false, 0x00AF, bad},
      // cp870's removed letters, cp290's ordinary katakana.
      {"cp870", true, 0x42, bad},
      {"cp870", true, 0xB6, 0x00B6},
      {"cp870", false, 0x0141, bad},
      {"cp870", false, 0x00E2, bad},
      {"cp290", false, 0xFF71, bad},
      {"cp290", false, 0x30A2, 0x81},
      // The charts: its own control layout, and the Latin-9 replacements.
      {"osd_ebcdic_df04_1", true, 0x15, 0x000A},
      {"osd_ebcdic_df04_1", true, 0x25, 0x0092},
      {"osd_ebcdic_df04_1", true, 0x5F, 0x009F},
      {"osd_ebcdic_df04_1", true, 0xFF, 0x007E},
      {"osd_ebcdic_df04_1", false, 0x0085, 0x04},
      {"osd_ebcdic_df04_15", true, 0x9F, 0x20AC},
      {"osd_ebcdic_df04_15", false, 0x00A4, bad},
      {"osd_ebcdic_df04_15", false, 0x0160, 0xD0},
  };
  for (const lookup& c : cases) {
    table_module m(c.set);
    ASSERT_NE(m.table, nullptr) << c.set;
    uint16_t got = c.decode ? m.table->map_to_ucs(c.in) : m.table->map_from_ucs(c.in);
    EXPECT_EQ(got, c.out) << c.set << (c.decode ? " decodes " : " encodes ") << std::hex << c.in;
  }
  for (const ebcdic_set& s : sets) {
    if (s.family != controls::rule) continue;
    table_module m(s.name);
    ASSERT_NE(m.table, nullptr) << s.name;
    for (uint16_t c = 0x20; c < 0x40; ++c) EXPECT_EQ(m.table->map_to_ucs(c), bad) << s.name << c;
    for (uint16_t u = 0x80; u < 0xA0; ++u) EXPECT_EQ(m.table->map_from_ucs(u), bad) << s.name << u;
  }
}

// A record with a tab and a line feed written in each set and read back.
TEST(ebcdic_host, records_with_tab_and_line_feed_round_trip) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  const std::string record = "A 1\tA\n";
  for (const ebcdic_set& s : sets) {
    // Where the set puts the tab and the line feed.
    std::string tab_lf = s.family == controls::published ? "\x05\x25"
                         : s.family == controls::chart   ? "\x05\x15"
                                                         : "\x09\x0A";
    std::string want = std::string("\xC1\x40\xF1") + tab_lf[0] + "\xC1" + tab_lf[1];
    conversion to = convert("utf-8", s.name, record);
    EXPECT_EQ(to.error, 0) << s.name;
    EXPECT_EQ(hex(to.out), hex(want)) << s.name;
    conversion back = convert(s.name, "utf-8", to.out);
    EXPECT_EQ(back.error, 0) << s.name;
    EXPECT_EQ(back.out, record) << s.name;
  }
}

// All mapped codes of a set in one buffer, to utf-8 and back: only cp875's six extra
// U+001A codes come back changed, as 0xFD.
TEST(ebcdic_host, every_mapped_code_round_trips_through_utf8) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  for (const ebcdic_set& s : sets) {
    table_module m(s.name);
    ASSERT_NE(m.table, nullptr) << s.name;
    std::string codes, want;
    for (unsigned c = 0; c < 256; ++c) {
      if (m.table->map_to_ucs(uint16_t(c)) == UCS_BAD_CHAR) continue;
      codes += char(c);
      bool sub = std::string(s.name) == "cp875" && m.table->map_to_ucs(uint16_t(c)) == 0x1A;
      want += sub ? '\xFD' : char(c);
    }
    conversion utf8 = convert(s.name, "utf-8", codes);
    ASSERT_EQ(utf8.error, 0) << s.name << " stopped after " << utf8.consumed;
    conversion back = convert("utf-8", s.name, utf8.out);
    EXPECT_EQ(back.error, 0) << s.name;
    EXPECT_EQ(hex(back.out), hex(want)) << s.name;
  }
}

TEST(ebcdic_host, utf8_text_to_cp500_and_what_a_set_lacks) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  conversion r = convert("utf-8", "cp500",
                         "Gr\xC3\xBC\xC3\x9F"
                         "e, \xC2\xAC|\n");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(hex(r.out), hex("\xC7\x99\xDC\x59\x85\x6B\x40\xBA\xBB\x25"));

  struct {
    const char* from;
    const char* to;
    std::string input, out;
    size_t consumed;
  } stops[] = {
      {"utf-8", "cp870", "a\xC5\x81", "\x81", 1},      // U+0141 is not in cp870
      {"utf-8", "cp273", "a\xC2\xAF", "\x81", 1},      // nor the macron in cp273
      {"utf-8", "ebcdic-us", "a\xC2\x85", "\x81", 1},  // no C1 controls under the rule
      {"ebcdic-us", "utf-8", "\x81\x25", "a", 1},      // 0x25 is empty under the rule
      {"cp290", "utf-8", "\xC1\x62", "A", 1},          // a hole of the katakana page
  };
  for (auto& c : stops) {
    conversion s = convert(c.from, c.to, c.input);
    EXPECT_EQ(s.error, EILSEQ) << c.from << " -> " << c.to;
    EXPECT_EQ(hex(s.out), hex(c.out)) << c.from << " -> " << c.to;
    EXPECT_EQ(s.consumed, c.consumed) << c.from << " -> " << c.to;
  }
}

// The command on mainframe text, in both directions.
TEST(ebcdic_command, converts_mainframe_text) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  char tmpl[] = "/tmp/qeliconv-ebcdic-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct {
    const char* args;
    std::string input, out;
  } cases[] = {
      {"-f cp037 -t utf-8", "\xC8\x85\x93\x93\x96\x05\xE6\x96\x99\x93\x84\x5A\x25",
       "Hello\tWorld!\n"},
      {"-f utf-8 -t cp500",
       "[Gr\xC3\xBC\xC3\x9F"
       "e]\n",
       "\x4A\xC7\x99\xDC\x59\x85\x5A\x25"},
      {"-f ebcdic-at-de -t utf-8", "\xC1\x4A\xE0\x5A\x0A", "A\xC3\x84\xC3\x96\xC3\x9C\n"},
  };
  for (auto& c : cases) {
    write_file(dir + "/in", c.input);
    run_result r = run_in(dir, std::string("qeliconv ") + c.args + " <in");
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.args;
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
