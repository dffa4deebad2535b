// SPDX-License-Identifier: MIT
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

// The IBM pages and national sets read their control area as their published tables do
// (cp037's); the two mainframe charts have a layout of their own.
enum class controls { published, chart };

struct ebcdic_set {
  const char* name;
  controls family;
  const char* charmap;  // the system's charmap of the same set
};

constexpr ebcdic_set sets[] = {
    {"cp037", controls::published, "IBM037"},
    {"cp038", controls::published, "IBM038"},
    {"cp273", controls::published, "IBM273"},
    {"cp274", controls::published, "IBM274"},
    {"cp275", controls::published, "IBM275"},
    {"cp277", controls::published, "IBM277"},
    {"cp278", controls::published, "IBM278"},
    {"cp280", controls::published, "IBM280"},
    {"cp281", controls::published, "IBM281"},
    {"cp284", controls::published, "IBM284"},
    {"cp285", controls::published, "IBM285"},
    {"cp290", controls::published, "IBM290"},
    {"cp297", controls::published, "IBM297"},
    {"cp420", controls::published, "IBM420"},
    {"cp423", controls::published, "IBM423"},
    {"cp424", controls::published, "IBM424"},
    {"cp500", controls::published, "IBM500"},
    {"cp870", controls::published, "IBM870"},
    {"cp871", controls::published, "IBM871"},
    {"cp875", controls::published, "IBM875"},
    {"cp880", controls::published, "IBM880"},
    {"cp905", controls::published, "IBM905"},
    {"cp918", controls::published, "IBM918"},
    {"cp1026", controls::published, "IBM1026"},
    {"cp1047", controls::published, "IBM1047"},
    {"cp1140", controls::published, nullptr},
    {"cp1141", controls::published, nullptr},
    {"cp1142", controls::published, nullptr},
    {"cp1143", controls::published, nullptr},
    {"cp1144", controls::published, nullptr},
    {"cp1145", controls::published, nullptr},
    {"cp1146", controls::published, nullptr},
    {"cp1147", controls::published, nullptr},
    {"cp1148", controls::published, nullptr},
    {"cp1149", controls::published, nullptr},
    {"ebcdic-at-de", controls::published, "EBCDIC-AT-DE"},
    {"ebcdic-at-de-a", controls::published, "EBCDIC-AT-DE-A"},
    {"ebcdic-ca-fr", controls::published, "EBCDIC-CA-FR"},
    {"ebcdic-dk-no", controls::published, "EBCDIC-DK-NO"},
    {"ebcdic-dk-no-a", controls::published, "EBCDIC-DK-NO-A"},
    {"ebcdic-es", controls::published, "EBCDIC-ES"},
    {"ebcdic-fi-se", controls::published, "EBCDIC-FI-SE"},
    {"ebcdic-fi-se-a", controls::published, "EBCDIC-FI-SE-A"},
    {"ebcdic-fr", controls::published, "EBCDIC-FR"},
    {"ebcdic-it", controls::published, "EBCDIC-IT"},
    {"ebcdic-pt", controls::published, "EBCDIC-PT"},
    {"ebcdic-uk", controls::published, "EBCDIC-UK"},
    {"ebcdic-us", controls::published, "EBCDIC-US"},
    {"osd_ebcdic_df04_1", controls::chart, nullptr},
    {"osd_ebcdic_df04_15", controls::chart, nullptr},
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
      // The national sets and the other IBM pages: the same published controls.
      {"ebcdic-us", true, 0x05, 0x0009},
      {"ebcdic-us", true, 0x15, 0x0085},
      {"ebcdic-us", true, 0x25, 0x000A},
      {"ebcdic-us", true, 0xFF, 0x009F},
      {"ebcdic-us", false, 0x000A, 0x25},
      {"ebcdic-us", false, 0x0085, 0x15},
      {"ebcdic-us", false, 0x007F, 0x07},
      {"cp273", true, 0x05, 0x0009},
      {"cp273", true, 0x25, 0x000A},
      {"cp290", true, 0x0D, 0x000D},
      {"cp918", true, 0x3F, 0x001A},
      {"cp423", true, 0xC1, 0x0041},
      {"cp423", true, 0xF0, 0x0030},
      {"cp423", true, 0xFF, 0x009F},
      {"cp423", false, 0x0030, 0xF0},
      {"cp423", true, 0xCA, bad},
      {"cp423", true, 0xE1, bad},
      {"cp423", true, 0xFD, bad},
      {"cp423", true, 0xFE, bad},
      {"ebcdic-pt", true, 0x09, 0x008D},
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
}

// The control area, 0x00..0x3F and 0xFF, of every IBM page and national set against Python's
// cp037 and against the system charmap of the same set; the charts keep their own.
TEST(ebcdic_tables, control_area_is_the_published_one) {
  std::string why;
  auto cp037 = base_table("python:cp037", 8, &why);
  if (!cp037) GTEST_SKIP() << why;
  for (const ebcdic_set& s : sets) {
    table_module m(s.name);
    ASSERT_NE(m.table, nullptr) << s.name;
    std::optional<base> charmap;
    if (s.charmap) {
      charmap = base_table(std::string("charmap:") + s.charmap, 8, &why);
      if (!charmap) std::printf("%s: charmap not checked: %s\n", s.name, why.c_str());
    }
    for (unsigned c = 0; c < 0x100; c = c == 0x3F ? 0xFF : c + 1) {
      uint16_t got = m.to_ucs(c);
      if (s.family == controls::chart) continue;
      EXPECT_EQ(got, (*cp037)[c].value_or(UCS_BAD_CHAR)) << s.name << " code " << std::hex << c;
      if (charmap)
        EXPECT_EQ(got, (*charmap)[c].value_or(UCS_BAD_CHAR)) << s.name << " code " << std::hex << c;
      EXPECT_EQ(m.to_ucs(m.from_ucs(got)), got) << s.name << " encodes U+" << std::hex << got;
    }
  }
}

// A record with a tab and a line feed written in each set and read back.
TEST(ebcdic_host, records_with_tab_and_line_feed_round_trip) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  const std::string record = "A 1\tA\n";
  for (const ebcdic_set& s : sets) {
    // Where the set puts the tab and the line feed.
    std::string tab_lf = s.family == controls::published ? "\x05\x25" : "\x05\x15";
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
      {"utf-8", "ebcdic-us", "a\xC3\xA9", "\x81", 1},  // the national set has no accents
      {"ebcdic-us", "utf-8", "\x81\x41", "a", 1},      // nor a code 0x41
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
      {"-f ebcdic-at-de -t utf-8", "\xC1\x4A\xE0\x5A\x05\x25", "A\xC3\x84\xC3\x96\xC3\x9C\t\n"},
      {"-f cp273 -t utf-8", "\xC8\x85\x93\x93\x96\x25", "Hello\n"},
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
