// SPDX-License-Identifier: MIT
// ISO 8859 parts 10 to 16, the euro and Ukrainian PC pages, the later Macintosh sets and the
// regional sets (KOI8-T, PT154, TIS-620, VISCII, Georgian) beyond their catalogue rows: the
// codes that tell each set from its neighbours, the WHATWG indexes of the same names, every
// mapped code through UTF-8 and back, and the names users type through the command.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"
#include "support/whatwg_index.hpp"

namespace {

using namespace qel::test;

const std::vector<std::string> sets = {
    "iso-8859-10", "iso-8859-11",      "iso-8859-13",   "iso-8859-14", "iso-8859-15",
    "iso-8859-16", "koi8-t",           "cp858",         "cp720",       "cp1125",
    "mac-iceland", "mac-romanian",     "mac-ukrainian", "pt154",       "tis-620",
    "viscii",      "georgian-academy", "georgian-ps",   "armscii-8"};

constexpr unsigned none = UCS_BAD_CHAR;

TEST(regional_sets, codes_that_tell_each_set_from_its_neighbours) {
  struct fact {
    const char* set;
    unsigned code, ucs;
  } facts[] = {
      {"iso-8859-15", 0xA4, 0x20AC},   {"iso-8859-15", 0xBC, 0x0152},  // not Latin-1's
      {"iso-8859-16", 0xAA, 0x0218},   {"iso-8859-16", 0xBA, 0x0219},  // comma below
      {"iso-8859-14", 0xA1, 0x1E02},   {"iso-8859-14", 0xD0, 0x0174},
      {"iso-8859-13", 0xFF, 0x2019},   {"iso-8859-13", 0xA1, 0x201D},
      {"iso-8859-10", 0xBD, 0x2015},   {"iso-8859-10", 0xA1, 0x0104},
      {"iso-8859-11", 0xA0, 0x00A0},   {"iso-8859-11", 0xDF, 0x0E3F},
      {"iso-8859-11", 0xDB, none},     {"iso-8859-11", 0x85, 0x0085},
      {"tis-620", 0xA1, 0x0E01},       {"tis-620", 0xA0, none},  // no NBSP, no C1 controls
      {"tis-620", 0x85, none},         {"cp858", 0xD5, 0x20AC},  // cp850 has U+0131 there
      {"cp720", 0x80, none},           {"cp720", 0x1A, 0x001A},  // plain controls, holes kept
      {"cp720", 0x9E, 0x0626},         {"cp1125", 0xF2, 0x0490},
      {"cp1125", 0xFA, 0x00B7},        {"cp1125", 0xFB, 0x221A},
      {"koi8-t", 0x80, 0x049B},        {"koi8-t", 0x88, none},
      {"pt154", 0x80, 0x0496},         {"viscii", 0x02, 0x1EB2},  // letters in the C0 area
      {"viscii", 0x1E, 0x1EF4},        {"georgian-academy", 0xC0, 0x10D0},
      {"georgian-ps", 0xDE, 0x10EB},   {"mac-iceland", 0xDB, 0x20AC},  // Apple's euro edition
      {"mac-iceland", 0xA0, 0x00DD},   {"mac-iceland", 0xF0, 0xF8FF},
      {"mac-romanian", 0xAF, 0x0218},  {"mac-romanian", 0xDB, 0x20AC},
      {"mac-ukrainian", 0xFF, 0x20AC}, {"mac-ukrainian", 0xA2, 0x0490},
      {"armscii-8", 0xA2, 0x0587},     {"armscii-8", 0x28, 0x0028},  // '(' written as ASCII
      {"armscii-8", 0xA1, none},
  };
  for (const fact& f : facts) {
    table_module m(f.set);
    ASSERT_NE(m.table, nullptr) << f.set;
    EXPECT_EQ(m.to_ucs(f.code), f.ucs) << f.set << " code " << std::hex << f.code;
    if (f.ucs != none) EXPECT_EQ(m.from_ucs(f.ucs), f.code) << f.set << " U+" << std::hex << f.ucs;
  }
}

// The WHATWG Encoding Standard's single-byte indexes of the same names: ASCII below 0x80, the
// index above, code for code both ways. They agree with the tables on every code.
TEST(regional_sets, equal_to_the_whatwg_indexes_of_the_same_names) {
  for (const char* set :
       {"iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16"}) {
    auto index = whatwg::read_index(set);
    if (!index) GTEST_SKIP() << whatwg::missing(set);
    std::vector<unsigned> want(256, none);
    for (unsigned c = 0; c < 0x80; ++c) want[c] = c;
    for (auto [pointer, ucs] : *index) want[0x80 + pointer] = ucs;
    table_module m(set);
    ASSERT_NE(m.table, nullptr) << set;
    for (unsigned c = 0; c < 256; ++c) {
      EXPECT_EQ(m.to_ucs(c), want[c]) << set << " code " << std::hex << c;
      if (want[c] != none) EXPECT_EQ(m.from_ucs(want[c]), c) << set << " U+" << std::hex << want[c];
    }
  }
}

TEST(regional_sets, every_mapped_code_round_trips_through_utf8) {
  for (const std::string& set : sets) {
    table_module m(set);
    ASSERT_NE(m.table, nullptr) << set;
    std::string codes, text, written;  // armscii-8 writes its ASCII marks as ASCII
    for (unsigned c = 0; c < 256; ++c)
      if (unsigned u = m.to_ucs(c); u != none)
        codes += char(c), text += utf8(u), written += char(m.from_ucs(u));
    conversion to = convert(set, "utf-8", codes);
    EXPECT_EQ(to.error, 0) << set << " stopped after " << to.consumed;
    EXPECT_EQ(to.out, text) << set;
    conversion back = convert("utf-8", set, text);
    EXPECT_EQ(back.error, 0) << set;
    EXPECT_EQ(hex(back.out), hex(written)) << set;
  }
}

// The names a user types, as the command takes them.
TEST(regional_sets, names_through_the_command) {
  const std::string dir = temp_folder("regional");
  write_file(dir + "/euro", "\xE2\x82\xAC");
  struct {
    const char* to;
    std::string out;
  } cases[] = {
      {"ISO-8859-15", "\xA4"}, {"latin9", "\xA4"},       {"Latin-9", "\xA4"},
      {"ISO-8859-16", "\xA4"}, {"CP1047", ""},           {"IBM1141", "\x9F"},
      {"CP858", "\xD5"},       {"cp1140", "\x9F"},       {"IBM1142", "\x5A"},
      {"mac-iceland", "\xDB"}, {"x-MacUkraine", "\xFF"},
  };
  for (auto& c : cases) {
    run_result r = run_in(dir, std::string("qeliconv -t ") + c.to + " euro");
    if (c.out.empty()) {  // cp1047 has no euro sign
      EXPECT_EQ(r.status, 1) << c.to;
      EXPECT_NE(r.err.find("not representable in " + std::string(c.to)), std::string::npos)
          << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.to << ": " << r.err;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.to;
  }
  run_result r = run_in(dir,
                        "printf A | qeliconv -t TIS-620 && printf A | qeliconv -t KOI8-T "
                        "&& printf A | qeliconv -t ISO-8859-11 && printf A | qeliconv -t CP1047");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.out), hex("AAA\xC1"));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
