// SPDX-License-Identifier: MIT
// The iso-2022-cn scheme: its records, the host's ISO 2022 engine on hand-made bytes
// (replayed with every input split and output room), and text against the system's iconv
// and ICU's uconv.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::show;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR, st = UCS_STATE_ONLY;
constexpr const char* name = "iso-2022-cn";

TEST(iso2022_record, fields_sets_and_initial_designations) {
  std::string path = std::string(QEL_MODULE_DIR) + "/iso-2022-cn.so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, MODULE_KIND_CES);
  EXPECT_EQ(rec->on_event, &qel_iconv_mod_noevent);
  auto* ops = static_cast<const scheme_ops*>(rec->body);
  EXPECT_EQ(ops->open, &qel_iconv_iso2022_open);
  EXPECT_EQ(ops->close, &qel_iconv_iso2022_close);
  EXPECT_EQ(ops->reset, &qel_iconv_iso2022_reset);
  EXPECT_EQ(ops->bits, &qel_iconv_ces_nbits7);
  EXPECT_EQ(ops->width, &qel_iconv_ces_zero);
  EXPECT_EQ(ops->encode, &qel_iconv_iso2022_convert_from_ucs);
  EXPECT_EQ(ops->decode, &qel_iconv_iso2022_convert_to_ucs);
  const char* const* names = ops->names(nullptr);
  EXPECT_STREQ(names[0], "iso-2022-cn");
  EXPECT_EQ(names[1], nullptr);

  struct want {
    const char* table;
    int32_t shift;
    const char* escape;
  };
  const want sets[] = {{"us-ascii", ISO2022_SHIFT_G0, ""},
                       {"gb_2312-80", ISO2022_SHIFT_SO, "\x1B$)A"},
                       {"cns11643-plane1", ISO2022_SHIFT_SO, "\x1B$)G"},
                       {"cns11643-plane2", ISO2022_SHIFT_SS2, "\x1B$*H"}};
  const module_need* needs = rec->needs;
  ASSERT_NE(needs, nullptr);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("set " + std::to_string(i));
    EXPECT_EQ(needs[i].kind, MODULE_KIND_CCS);
    EXPECT_STREQ(needs[i].name, sets[i].table);
    auto* d = static_cast<const iso2022_designation*>(needs[i].extra);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shift, sets[i].shift);
    ASSERT_NE(d->escape, nullptr);
    EXPECT_STREQ(d->escape, sets[i].escape);
    EXPECT_EQ(d->escape_len, static_cast<int32_t>(std::strlen(d->escape)));
    // The intermediate byte agrees with the shift: ')' is G1, '*' is G2.
    if (d->shift) EXPECT_EQ(d->escape[2], d->shift == ISO2022_SHIFT_SO ? ')' : '*');
  }
  EXPECT_TRUE(needs[4].kind == 0 && needs[4].name == nullptr && needs[4].extra == nullptr);

  auto* init = static_cast<const iso2022_initial*>(ops->extra);
  ASSERT_NE(init, nullptr);
  static_assert(sizeof(iso2022_initial) == 4 * sizeof(int32_t));
  EXPECT_EQ(init->g[0], 0);
  EXPECT_EQ(init->g[1], -1);
  EXPECT_EQ(init->g[2], -1);
  EXPECT_EQ(init->g[3], -1);
  dlclose(h);

  scheme_replay::scheme s(name);
  ASSERT_TRUE(s);
  EXPECT_EQ(qel_iconv_ces_bits(s.get()), 7);
  EXPECT_EQ(qel_iconv_ces_width(s.get()), 0);
}

// Designations, SO and SI are consumed alone (UCS_STATE_ONLY), so a text may end with one
// and an error after them points at the bad byte; SS2 goes with its character, and a cut
// anywhere in a sequence waits for more input. A byte that cannot end a pair is left for
// the next call.
TEST(iso2022_decode, rows) {
  struct decode_case {
    const char* bytes;
    std::vector<step> steps;
  };
  const decode_case cases[] = {
      {"41 0A 20", {{0x41, 1}, {0x0A, 1}, {0x20, 1}}},
      {"1B 24 29 41 0E 56 50 4E 44 0F 41",
       {{st, 4}, {st, 1}, {0x4E2D, 2}, {0x6587, 2}, {st, 1}, {0x41, 1}}},
      {"1B 24 29 47 0E 44 63 0F", {{st, 4}, {st, 1}, {0x4E2D, 2}, {st, 1}}},  // CNS plane 1
      {"1B 24 2A 48 1B 4E 21 21 1B 4E 72 44", {{st, 4}, {0x4E42, 4}, {0x9F98, 4}}},  // plane 2
      {"1B 24 29 41 0E 56 50 1B 24 29 47 44 63",
       {{st, 4}, {st, 1}, {0x4E2D, 2}, {st, 4}, {0x4E2D, 2}}},  // SO kept
      {"1B 24 29 41 0E 56 50 0F 1B 24 29 47 0E 44 63",
       {{st, 4}, {st, 1}, {0x4E2D, 2}, {st, 1}, {st, 4}, {st, 1}, {0x4E2D, 2}}},
      {"1B 24 29 41 0E 1B 24 2A 48 1B 4E 21 21 56 50",
       {{st, 4}, {st, 1}, {st, 4}, {0x4E42, 4}, {0x4E2D, 2}}},  // SS2 keeps SO
      {"1B 24 29 41 0E 20 09 0F", {{st, 4}, {st, 1}, {0x20, 1}, {0x09, 1}, {st, 1}}},  // G0's
      {"1B 24 29 41 41", {{st, 4}, {0x41, 1}}},  // designated, not invoked
      {"0F 0F 41", {{st, 1}, {st, 1}, {0x41, 1}}},
      {"1B", {{more, 0}}},
      {"1B 24 29", {{more, 0}}},
      {"1B 24 29 41", {{st, 4}}},
      {"1B 24 29 41 0E", {{st, 4}, {st, 1}}},
      {"1B 24 29 41 0E 56", {{st, 4}, {st, 1}, {more, 0}}},
      {"1B 24 2A 48 1B 4E 21", {{st, 4}, {more, 0}}},
      {"0E 56 50", {{bad, 1}, {0x56, 1}, {0x50, 1}}},     // SO with no G1 set
      {"1B 4E 21 21", {{bad, 2}, {0x21, 1}, {0x21, 1}}},  // SS2 with no G2 set
      {"1B 24 29 5A 41", {{bad, 1}, {0x24, 1}, {0x29, 1}, {0x5A, 1}, {0x41, 1}}},
      {"1B 24 2A 48 1B 4E 0A", {{st, 4}, {bad, 2}, {0x0A, 1}}},
      {"1B 24 29 41 0E 56 0A 56 50", {{st, 4}, {st, 1}, {bad, 1}, {0x0A, 1}, {0x4E2D, 2}}},
      {"1B 24 29 41 0E 2A 21", {{st, 4}, {st, 1}, {bad, 2}}},          // absent row
      {"1B 24 29 41 0E D6 D0", {{st, 4}, {st, 1}, {bad, 1}, {bad, 1}}},  // 8-bit bytes
      {"80 FF 41", {{bad, 1}, {bad, 1}, {0x41, 1}}},
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(name, hex(c.bytes), c.steps);
}

// However many designations come before a character, each is consumed as it comes: the
// caller holds nothing back, and a bad byte after them is reported where it stands.
TEST(iso2022_decode, long_runs_of_designations_are_consumed_as_they_come) {
  std::string run;
  for (int i = 0; i < 2000; ++i) run += "\x1B$)A";
  qel_iconv_t cd = qel_iconv_open("iso-10646-ucs-2", name);
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = run + "\x80" + "A";
  std::string out(16, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(ip - in.data(), ptrdiff_t(run.size()));
  ++ip;
  --il;
  EXPECT_NE(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  out.resize(out.size() - ol);
  EXPECT_EQ(show(out), show(hex("FE FF 00 41")));
  qel_iconv_close(cd);
}

// The writer: designation before the first character of a set on each line, SO/SI around
// G1, ESC N per G2 character, SI before CR, LF and at the end, designations forgotten at
// each line end, G1 re-designated only shifted in.
TEST(iso2022_encode, rows) {
  scheme_replay::replay_encode(
      name, {put(0x41, hex("41")),
             put(0x4E2D, hex("1B 24 29 41 0E 56 50")),
             put(0x6587, hex("4E 44")),
             put(0x41, hex("0F 41")),
             put(0x4E2D, hex("0E 56 50")),
             put(0x0A, hex("0F 0A")),
             put(0x4E2D, hex("1B 24 29 41 0E 56 50")),
             put(0x9AD4, hex("0F 1B 24 29 47 0E 7C 55")),  // not in GB 2312: plane 1
             put(0x4E2D, hex("44 63")),                    // G1's set has it: stays
             put(0x4E42, hex("1B 24 2A 48 1B 4E 21 21")),
             put(0x4E42, hex("1B 4E 21 21")),
             put(0x0D, hex("0F 0D")),
             put(0x4E42, hex("1B 24 2A 48 1B 4E 21 21")),
             put(0x20, hex("20")),
             reject(0x1B),
             reject(0x0E),
             reject(0x0F),
             reject(0x20AC),
             reject(0xFF71),
             reject(0xFFFE),
             reject(0x10000),
             put(0x4E2D, hex("1B 24 29 41 0E 56 50")),
             put(0x09, hex("0F 09")),
             put(0x6587, hex("0E 4E 44")),
             scheme_replay::flush(hex("0F")),
             scheme_replay::flush(),
             put(0x4E2D, hex("1B 24 29 41 0E 56 50"))});
}

// Reset forgets designations and shift in both directions, and writes nothing.
TEST(iso2022_reset, returns_to_the_initial_designations) {
  scheme_replay::replay_encode(name, {put(0x4E2D, hex("1B 24 29 41 0E 56 50"))});
  scheme_replay::scheme enc(name);
  ASSERT_TRUE(enc);
  std::string one;
  using scheme_replay::detail::encode_once;
  ASSERT_EQ(encode_once(enc.get(), 0x4E2D, 16, &one), 1);
  enc.reset();
  EXPECT_EQ(encode_once(enc.get(), UCS_NO_CHAR, 16, &one), 1);
  EXPECT_EQ(show(one), show(""));
  EXPECT_EQ(encode_once(enc.get(), 0x6587, 16, &one), 1);
  EXPECT_EQ(show(one), show(hex("1B 24 29 41 0E 4E 44")));

  scheme_replay::scheme dec(name);
  ASSERT_TRUE(dec);
  std::string in = hex("1B 24 29 41 0E 56 50 56 50");
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = static_cast<uint32_t>(in.size());
  EXPECT_EQ(qel_iconv_ces_decode(dec.get(), &p, &left), 0x4E2Du);
  dec.reset();
  EXPECT_EQ(qel_iconv_ces_decode(dec.get(), &p, &left), 0x56u);
  EXPECT_EQ(qel_iconv_ces_decode(dec.get(), &p, &left), 0x50u);
}

struct text_case {
  const char* utf8;
  bool same_as_system;  // false where the system iconv writes otherwise (see below)
};

// Every line ends in a newline: the system iconv writes a superfluous SI at the end of a
// text whose last line ends in ASCII after Chinese. It also takes a G2 character for a
// shift-out: on a line of G2 characters it writes SI before ASCII and the line end, and a
// G1 character after one without SO. And it re-designates G1 while shifted out, which we
// do not. Texts that meet these are read back, not compared. ICU reads 119 codes of the
// CNS 11643 plane 1 symbol rows otherwise (U+0020 for 0x2121, U+002C for 0x2122, ...), so
// the texts use no plane 1 symbols.
const text_case texts[] = {
    {"中华人民共和国，简体中文。GB 2312 text.\n北京欢迎你！①②、αβ。\n", true},
    {"臺灣的繁體中文與 ASCII 混排\n\r\n", true},
    {"人乂，中文。乂 and 中乂\n", true},
    {"齾 and 乂乂\t乂\n齾丟\n", false},
    {"中們\n简体與繁體\n", false},
};

TEST(iso2022_text, matches_system_iconv_and_reads_back) {
  for (const text_case& t : texts) {
    SCOPED_TRACE(t.utf8);
    const std::string ours = scheme_replay::encode_text(name, system_iconv::utf8_chars(t.utf8));
    for (unsigned char c : ours) EXPECT_LT(c, 0x80) << "7-bit only";
    if (t.same_as_system) {
      auto theirs = system_iconv::convert("iconv", "UTF-8", "ISO-2022-CN", t.utf8);
      if (theirs.ran) {
        EXPECT_TRUE(theirs.ok);
        EXPECT_EQ(show(ours), show(theirs.out));
      } else {
        std::printf("not compared: %s\n", theirs.why.c_str());
      }
    }
    for (const char* tool : {"iconv", "uconv"}) {
      auto back = system_iconv::convert(tool, "ISO-2022-CN", "UTF-8", ours);
      if (!back.ran) {
        std::printf("not read back by %s: %s\n", tool, back.why.c_str());
        continue;
      }
      EXPECT_TRUE(back.ok) << tool << " reading " << show(ours);
      EXPECT_EQ(back.out, t.utf8) << tool;
    }
  }
  if (!system_iconv::have("iconv") && !system_iconv::have("uconv"))
    GTEST_SKIP() << "neither iconv nor uconv is installed";
}

// What the system writes for these texts, we read (the system iconv's own G2 slips aside).
TEST(iso2022_text, reads_what_the_system_writes) {
  for (const text_case& t : texts)
    for (const char* tool : {"iconv", "uconv"}) {
      if (!t.same_as_system && std::string(tool) == "iconv") continue;
      auto theirs = system_iconv::convert(tool, "UTF-8", "ISO-2022-CN", t.utf8);
      if (!theirs.ran || !theirs.ok) continue;
      SCOPED_TRACE(std::string(tool) + " wrote " + show(theirs.out));
      std::vector<uint32_t> values;
      for (const step& one : scheme_replay::decode_steps(name, theirs.out))
        if (one.value != st) values.push_back(one.value);
      EXPECT_EQ(values, system_iconv::utf8_chars(t.utf8));
    }
}

TEST(iso2022_text, round_trips) {
  for (const text_case& t : texts)
    scheme_replay::round_trip(name, system_iconv::utf8_chars(t.utf8));
  scheme_replay::iconv_round_trip(name, system_iconv::utf8_chars("中文 ABC 臺灣 乂。\n"),
                                  "iso-10646-ucs-2");
}

// The designation and shift before a character the target lacks are consumed, their effect
// kept: the error points at the character itself, and the caller can go on from there.
TEST(iso2022_iconv, stops_at_an_unwritable_character_after_its_escapes) {
  qel_iconv_t cd = qel_iconv_open("us-ascii", name);
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = hex("41 1B 24 29 41 0E 56 50 0F 42 0E 4E 44 0F 43");
  std::string out(16, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(ip - in.data(), 6);
  qel_iconv_status st{};
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_SKIP_UNMAPPED, &st), 0u);
  EXPECT_EQ(st.skipped, 2u);
  out.resize(out.size() - ol);
  EXPECT_EQ(out, "ABC");
  qel_iconv_close(cd);
}

}  // namespace
