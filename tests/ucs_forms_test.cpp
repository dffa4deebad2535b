// SPDX-License-Identifier: MIT
// The fixed-width Unicode forms (ucs-2be/le, ucs-4be/le, utf-32, utf-32be/le, wchar_t): their
// rows replayed, and every name of each against the system iconv code for code, both ways,
// over the whole 16-bit range and a spread of 32-bit values; against Python's codecs where
// it has the form.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <random>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace scheme_replay;

struct alias_entry {
  const char* name;
  const char* module;
  const char* differs = nullptr;
};
constexpr alias_entry alias_table[] = {
#include "aliases.inc"
};

constexpr uint32_t st = UCS_STATE_ONLY, bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;

TEST(ucs_forms, facts) {
  expect_facts("ucs-2be", {"ucs-2be"}, 8, 2);
  expect_facts("ucs-2le", {"ucs-2le"}, 8, 2);
  expect_facts("ucs-4be", {"ucs-4be"}, 8, 4);
  expect_facts("ucs-4le", {"ucs-4le"}, 8, 4);
  expect_facts("utf-32", {"utf-32"}, 8, 0);
  expect_facts("utf-32be", {"utf-32be"}, 8, 4);
  expect_facts("utf-32le", {"utf-32le"}, 8, 4);
  expect_facts("wchar_t", {"wchar_t"}, 8, 4);
}

TEST(ucs_forms, encode) {
  replay_encode("ucs-2be", {put(0x41, hex("00 41")), put(0xFEFF, hex("FE FF")), reject(0xD800),
                            reject(0xDFFF), reject(0xFFFE), reject(0x10000), flush()});
  replay_encode("ucs-2le", {put(0x20AC, hex("AC 20")), put(0xFEFF, hex("FF FE")), flush()});
  replay_encode("ucs-4be", {put(0xFEFF, hex("00 00 FE FF")), reject(0xD800), reject(0xDFFF),
                            put(0xD7FF, hex("00 00 D7 FF")), put(0x7FFFFFFF, hex("7F FF FF FF")),
                            reject(0x80000000), reject(0xFFFE), reject(0xFFFFFFFF), flush()});
  replay_encode("ucs-4le", {put(0x110000, hex("00 00 11 00")), reject(0xDBFF),
                            put(0xE000, hex("00 E0 00 00")), flush()});
  replay_encode("utf-32be", {put(0x1F600, hex("00 01 F6 00")), reject(0xD800), reject(0x110000),
                             reject(0xFFFE), put(0x10FFFF, hex("00 10 FF FF")), flush()});
  replay_encode("utf-32le", {put(0x1F600, hex("00 F6 01 00")), flush()});
  // The mark with the first character, low byte first; none for an empty text.
  replay_encode("utf-32", {put(0x41, hex("FF FE 00 00 41 00 00 00")),
                           put(0xFEFF, hex("FF FE 00 00")), reject(0xDC00), flush()});
  replay_encode("utf-32", {flush()});
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  replay_encode("wchar_t",
                {put(0x41, little ? hex("41 00 00 00") : hex("00 00 00 41")), reject(0xDC00)});
}

TEST(ucs_forms, decode) {
  struct row {
    const char* module;
    bytes in;
    std::vector<step> steps;
  };
  const row rows[] = {
      // No mark: FE FF is U+FEFF, FF FE the non-character U+FFFE.
      {"ucs-2be", hex("FE FF 00 41 FF FE"), {{0xFEFF, 2}, {0x41, 2}, {bad, 2}}},
      {"ucs-2be", hex("D8 3D DE 00 00"), {{bad, 2}, {bad, 2}, {more, 0}}},
      {"ucs-2le", hex("FF FE 41 00 FF FF"), {{0xFEFF, 2}, {0x41, 2}, {bad, 2}}},
      {"ucs-4be",
       hex("00 00 FE FF 7F FF FF FF 80 00 00 00 00 00 D8 00 00 00 DF FF 00 00 E0 00"),
       {{0xFEFF, 4}, {0x7FFFFFFF, 4}, {bad, 4}, {bad, 4}, {bad, 4}, {0xE000, 4}}},
      {"ucs-4le", hex("FF FE 00 00 00 00 11 00 41 00 00"), {{0xFEFF, 4}, {0x110000, 4}, {more, 0}}},
      {"ucs-4le", hex("FF DB 00 00 00 DC 00 00 41 00 00 00"), {{bad, 4}, {bad, 4}, {0x41, 4}}},
      {"wchar_t",
       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? hex("00 D8 00 00") : hex("00 00 D8 00"),
       {{bad, 4}}},
      {"utf-32be",
       hex("00 00 FE FF 00 10 FF FF 00 11 00 00 00 00 DF FF 00 00 FF FE"),
       {{0xFEFF, 4}, {0x10FFFF, 4}, {bad, 4}, {bad, 4}, {bad, 4}}},
      {"utf-32le", hex("00 F6 01 00 00 D8 00 00"), {{0x1F600, 4}, {bad, 4}}},
      // A mark where the text starts, consumed alone; little-endian without one.
      {"utf-32", hex("00 00 FE FF 00 00 00 41 00 00 FE FF"), {{st, 4}, {0x41, 4}, {0xFEFF, 4}}},
      {"utf-32",
       hex("FF FE 00 00 41 00 00 00 FF FE 00 00 00 00 FE FF"),
       {{st, 4}, {0x41, 4}, {0xFEFF, 4}, {bad, 4}}},
      {"utf-32", hex("41 00 00 00 FF FE 00 00 00 00 FE FF"), {{0x41, 4}, {0xFEFF, 4}, {bad, 4}}},
      {"utf-32", hex("00 00 00 41"), {{bad, 4}}},
      {"utf-32", hex("FF FE 00 00"), {{st, 4}}},
      {"utf-32", hex("FF FE 00"), {{more, 0}}},
      {"utf-32", hex("00 00 FE FF 00 00 D8 00"), {{st, 4}, {bad, 4}}},
      {"utf-32", hex("00 D8 00 00 41 00 00 00"), {{bad, 4}, {0x41, 4}}},
  };
  for (const row& r : rows) replay_decode(r.module, r.in, r.steps);
}

TEST(ucs_forms, random_text_round_trips) {
  text t = random_bmp_text(32, 300, [](uint32_t) { return true; });
  text wide = t;
  for (size_t i = 0; i < wide.size(); i += 5) wide[i] = 0x10000 + uint32_t(i * 7919 % 0x100000);
  for (const char* m : {"ucs-2be", "ucs-2le"}) iconv_round_trip(m, t);
  for (const char* m : {"ucs-4be", "ucs-4le", "utf-32", "utf-32be", "utf-32le", "wchar_t"}) {
    round_trip(m, wide);
    iconv_round_trip(m, wide);
  }
}

// The values compared: every 16-bit value, then every 4099th up to U+10FFFF and beyond, the
// edges, and random 32-bit values.
std::vector<uint32_t> sample_values() {
  std::vector<uint32_t> v;
  for (uint32_t u = 0; u < 0x10000; ++u) v.push_back(u);
  for (uint32_t u = 0x10000; u < 0x120000; u += 4099) v.push_back(u);
  for (uint32_t u : {0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
    v.push_back(u);
  std::mt19937 rng(16);
  for (int i = 0; i < 2000; ++i) v.push_back(uint32_t(rng()));
  return v;
}

std::string be32(uint32_t u) {
  return {char(u >> 24), char(u >> 16 & 0xFF), char(u >> 8 & 0xFF), char(u & 0xFF)};
}

// The system iconv reads the module's units as we do and writes our values as we do; what we
// refuse it refuses, but for U+FFFE and 0xFFFF, which it takes as characters and the library
// keeps as its two special answers, and for the surrogates: its UCS-4 forms hand them on to
// one another (its UTF-8, UTF-16, UTF-32 and UCS-2 writers refuse them), where ours refuse
// them both ways, so the system reads those units into UTF-32BE here and has no source that
// gives it a surrogate to write.
TEST(ucs_forms, every_name_agrees_with_the_system_code_for_code) {
  if (!system_iconv::have("iconv")) GTEST_SKIP() << "no system iconv";
  struct form {
    const char* module;
    unsigned bytes;
    bool little;
  };
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  const form forms[] = {{"ucs-2be", 2, false}, {"ucs-2le", 2, true},   {"ucs-4be", 4, false},
                        {"ucs-4le", 4, true},  {"utf-32be", 4, false}, {"utf-32le", 4, true},
                        {"wchar_t", 4, little}};
  const std::vector<uint32_t> values = sample_values();
  for (const form& f : forms) {
    SCOPED_TRACE(f.module);
    scheme dec(f.module), enc(f.module);
    ASSERT_TRUE(dec && enc);
    // Our verdicts: units read (as UCS-4BE) and refused; values written and refused.
    bytes read_units, read_values, bad_units, bad_surrogates, written_in, written_out, refused;
    for (uint32_t u : values) {
      if (f.bytes == 2 && u > 0xFFFF) break;
      bytes unit;
      for (unsigned i = 0; i < f.bytes; ++i)
        unit += char(u >> 8 * (f.little ? i : f.bytes - 1 - i));
      auto* p = reinterpret_cast<const unsigned char*>(unit.data());
      uint32_t left = f.bytes;
      const uint32_t got = qel_iconv_ces_decode(dec.get(), &p, &left);
      const bool special = u == 0xFFFE || u == 0xFFFF;
      const bool surrogate = u - 0xD800 < 0x800;
      if (got == u) {
        read_units += unit;
        read_values += be32(u);
      } else if (surrogate) {
        EXPECT_EQ(got, bad) << u;
        bad_surrogates += unit;
      } else {
        EXPECT_EQ(got, bad) << u;
        // The system's WCHAR_T also reads values beyond 31 bits, which no UCS-4 writer writes.
        if (!special && !(std::string(f.module) == "wchar_t" && u > 0x7FFFFFFF)) bad_units += unit;
      }
      unsigned char buf[8];
      unsigned char* o = buf;
      uint32_t room = sizeof buf;
      const int r = qel_iconv_ces_encode(enc.get(), u, &o, &room);
      if (u == UCS_NO_CHAR) {
        continue;  // the end-of-text call
      } else if (r == 1) {
        EXPECT_EQ(bytes(reinterpret_cast<char*>(buf), o - buf), unit) << u;
        written_in += be32(u);
        written_out += unit;
      } else if (!special && !surrogate && u <= 0x7FFFFFFF) {
        // The system's UCS-4 also writes values beyond 31 bits, which its reader refuses.
        refused += be32(u);
      }
    }
    std::vector<std::string> names = {f.module};
    for (const alias_entry& e : alias_table)
      if (std::string(e.module) == f.module) names.push_back(e.name);
    for (const std::string& n : names) {
      SCOPED_TRACE(n);
      auto r = system_iconv::convert("iconv", n, "UCS-4BE", read_units);
      if (!r.ran) {
        std::printf("not checked (the system iconv lacks it): %s\n", n.c_str());
        continue;
      }
      EXPECT_TRUE(r.ok);
      EXPECT_TRUE(r.out == read_values) << "reads differently";
      r = system_iconv::convert("iconv", n, "UCS-4BE", bad_units, true);
      EXPECT_TRUE(r.out.empty()) << "reads " << r.out.size() / 4 << " units we refuse";
      r = system_iconv::convert("iconv", n, "UTF-32BE", bad_surrogates, true);
      EXPECT_TRUE(r.out.empty()) << "reads " << r.out.size() / 4 << " surrogates";
      // Every value we write, and every one we refuse here, is within 31 bits, which the
      // system's UCS-4BE reads.
      r = system_iconv::convert("iconv", "UCS-4BE", n, written_in);
      EXPECT_TRUE(r.ok);
      EXPECT_TRUE(r.out == written_out) << "writes differently";
      r = system_iconv::convert("iconv", "UCS-4BE", n, refused, true);
      EXPECT_TRUE(r.out.empty()) << "writes " << r.out.size() << " bytes of what we refuse";
    }
  }
}

// UTF-32, UTF-32BE and UTF-32LE: the same bytes as the system's and Python's (a mark, then
// low byte first, for UTF-32), every scalar value of the sample both ways.
TEST(ucs_forms, utf32_agrees_with_the_system_and_python) {
  bytes utf8;
  for (uint32_t u : sample_values()) {
    if (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000) || u == 0xFFFE || u == 0xFFFF) continue;
    if (u < 0x80) {
      utf8 += char(u);
    } else if (u < 0x800) {
      utf8 += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
    } else if (u < 0x10000) {
      utf8 += {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
    } else {
      utf8 += {char(0xF0 | u >> 18), char(0x80 | (u >> 12 & 0x3F)), char(0x80 | (u >> 6 & 0x3F)),
               char(0x80 | (u & 0x3F))};
    }
  }
  int checked = 0;
  const bytes ours = convert("utf-32", "utf-8", utf8);
  auto sys = system_iconv::convert("iconv", "UTF-32", "UTF-8", ours);
  if (sys.ran) {
    ++checked;
    EXPECT_TRUE(sys.ok && sys.out == utf8) << "the system reads ours differently";
    auto theirs = system_iconv::convert("iconv", "UTF-8", "UTF-32", utf8);
    EXPECT_TRUE(theirs.out == ours) << "bytes differ";
    EXPECT_TRUE(convert("utf-8", "utf-32", theirs.out) == utf8) << "we read the system's";
  }
  struct pair {
    const char* module;
    const char* python;
  };
  for (pair p :
       {pair{"utf-32", "utf-32"}, pair{"utf-32be", "utf-32-be"}, pair{"utf-32le", "utf-32-le"}}) {
    SCOPED_TRACE(p.module);
    auto py = system_iconv::python_codec(p.python, false, utf8);
    if (!py.ran) continue;
    ++checked;
    ASSERT_TRUE(py.ok);
    EXPECT_TRUE(convert("utf-8", p.module, py.out) == utf8) << "we read Python's";
    const bytes mine = convert(p.module, "utf-8", utf8);
    auto back = system_iconv::python_codec(p.python, true, mine);
    EXPECT_TRUE(back.ok && back.out == utf8) << "Python reads ours";
    EXPECT_TRUE(mine == py.out) << "bytes differ";
  }
  if (checked == 0) GTEST_SKIP() << "neither the system iconv nor Python is here";
}

}  // namespace
