// SPDX-License-Identifier: MIT
// The EUC schemes euc-jp and gb2312: their records, the host's EUC engine on hand-made
// bytes (replayed with every input split and output room), and real text against the
// system's iconv and ICU's uconv.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/euc.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::put;
using scheme_replay::reject;
using scheme_replay::step;
constexpr uint32_t bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;

struct codeset_row {
  const char* table;
  const char* prefix;
};

struct record_case {
  const char* module;
  std::vector<const char*> names;
  std::vector<codeset_row> codesets;
};
void PrintTo(const record_case& c, std::ostream* os) { *os << c.module; }

class euc_record : public testing::TestWithParam<record_case> {};

TEST_P(euc_record, fields_names_and_code_sets) {
  const record_case& c = GetParam();
  std::string path = std::string(QEL_MODULE_DIR) + "/" + c.module + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, MODULE_KIND_CES);
  EXPECT_EQ(rec->on_event, &qel_iconv_mod_noevent);
  auto* ops = static_cast<const scheme_ops*>(rec->body);
  EXPECT_EQ(ops->open, &qel_iconv_euc_open);
  EXPECT_EQ(ops->close, &qel_iconv_euc_close);
  EXPECT_EQ(ops->reset, &qel_iconv_ces_no_func);
  EXPECT_EQ(ops->bits, &qel_iconv_ces_nbits8);
  EXPECT_EQ(ops->width, &qel_iconv_ces_zero);
  EXPECT_EQ(ops->encode, &qel_iconv_euc_convert_from_ucs);
  EXPECT_EQ(ops->decode, &qel_iconv_euc_convert_to_ucs);
  EXPECT_EQ(ops->extra, nullptr);

  const char* const* names = ops->names(nullptr);
  for (size_t i = 0; i < c.names.size(); ++i) {
    ASSERT_NE(names[i], nullptr);
    EXPECT_STREQ(names[i], c.names[i]);
  }
  EXPECT_EQ(names[c.names.size()], nullptr);

  const module_need* needs = rec->needs;
  ASSERT_NE(needs, nullptr);
  for (size_t i = 0; i < c.codesets.size(); ++i) {
    SCOPED_TRACE("code set " + std::to_string(i));
    EXPECT_EQ(needs[i].kind, MODULE_KIND_CCS);
    EXPECT_STREQ(needs[i].name, c.codesets[i].table);
    auto* cs = static_cast<const euc_codeset*>(needs[i].extra);
    ASSERT_NE(cs, nullptr);
    ASSERT_NE(cs->prefix, nullptr);
    EXPECT_STREQ(cs->prefix, c.codesets[i].prefix);
    EXPECT_EQ(cs->prefix_len, static_cast<int32_t>(std::strlen(c.codesets[i].prefix)));
  }
  const module_need& end = needs[c.codesets.size()];
  EXPECT_TRUE(end.kind == 0 && end.name == nullptr && end.extra == nullptr);
  dlclose(h);

  scheme_replay::scheme s(c.module);
  ASSERT_TRUE(s);
  EXPECT_EQ(qel_iconv_ces_bits(s.get()), 8);
  EXPECT_EQ(qel_iconv_ces_width(s.get()), 0);
  EXPECT_STREQ(qel_iconv_ces_names(s.get())[0], c.module);
}

INSTANTIATE_TEST_SUITE_P(
    schemes, euc_record,
    testing::Values(record_case{"euc-jp",
                                {"euc-jp", "Extended_UNIX_Code_Packed_Format_for_Japanese",
                                 "csEUCPkdFmtJapanese"},
                                {{"us-ascii", ""},
                                 {"jis_x0208-1983", ""},
                                 {"jis_x0201", "\x8E"},
                                 {"jis_x0212-1990", "\x8F"}}},
                    record_case{"gb2312",
                                {"gb2312", "euc-cn", "csGB2312"},
                                {{"us-ascii", ""}, {"gb_2312-80", ""}}}),
    [](const auto& info) {
      std::string n = info.param.module;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

struct decode_case {
  const char* module;
  const char* bytes;
  std::vector<step> steps;
};

// Every code set and prefix, and the ways a character goes wrong: cut by the end of the
// input, an invalid byte after a lead or prefix (which is not eaten), unmapped codes.
TEST(euc_decode, rows) {
  const decode_case cases[] = {
      {"euc-jp", "41 7E 5C", {{0x41, 1}, {0x7E, 1}, {0x5C, 1}}},
      {"euc-jp", "A4 A2 C6 FC", {{0x3042, 2}, {0x65E5, 2}}},        // code set 1
      {"euc-jp", "8E B1 8E DF", {{0xFF71, 2}, {0xFF9F, 2}}},        // code set 2: katakana
      {"euc-jp", "8F B0 A1 8F A2 B7", {{0x4E02, 3}, {0xFF5E, 3}}},  // code set 3
      {"euc-jp", "A1 C0 A1 C1", {{0xFF3C, 2}, {0x301C, 2}}},        // backslash and wave dash
      {"euc-jp", "F4 A6", {{0x7199, 2}}},                           // the 1990 addition
      {"euc-jp", "A4", {{more, 0}}},
      {"euc-jp", "8E", {{more, 0}}},
      {"euc-jp", "8F", {{more, 0}}},
      {"euc-jp", "8F B0", {{more, 0}}},
      {"euc-jp", "41 A4", {{0x41, 1}, {more, 0}}},
      {"euc-jp", "A4 41", {{bad, 1}, {0x41, 1}}},
      {"euc-jp", "8E 5C", {{bad, 1}, {0x5C, 1}}},     // JIS X 0201 below 0x80 is no code set 2
      {"euc-jp", "8E E0 41", {{bad, 2}, {0x41, 1}}},  // unmapped in JIS X 0201
      {"euc-jp", "8F B0 41", {{bad, 2}, {0x41, 1}}},
      {"euc-jp", "8F A1 A1", {{bad, 3}}},             // row absent in JIS X 0212
      {"euc-jp", "A9 A1 41", {{bad, 2}, {0x41, 1}}},  // row absent in JIS X 0208
      {"euc-jp", "A2 AF", {{bad, 2}}},                // hole in a present row
      {"euc-jp", "80 8D 90 A0 FF", {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}}},
      {"euc-jp", "8E 8E B1", {{bad, 1}, {0xFF71, 2}}},
      {"gb2312", "D6 D0 CE C4 41", {{0x4E2D, 2}, {0x6587, 2}, {0x41, 1}}},
      {"gb2312", "A1 A4 A1 AA", {{0x30FB, 2}, {0x2015, 2}}},  // middle dot and dash
      {"gb2312", "F7 FE", {{0x9F44, 2}}},                     // the last code
      {"gb2312", "D6", {{more, 0}}},
      {"gb2312", "D6 0A", {{bad, 1}, {0x0A, 1}}},
      {"gb2312", "AA A1 D7 FA", {{bad, 2}, {bad, 2}}},         // absent row, hole at 0x577A
      {"gb2312", "8E B1 8F", {{bad, 1}, {bad, 1}, {bad, 1}}},  // no single shifts here
  };
  for (const decode_case& c : cases) scheme_replay::replay_decode(c.module, hex(c.bytes), c.steps);
}

// The first code set that has a character wins; nothing is written that is not EUC, so the
// system iconv's lossy 0x5C for U+00A5 and 0x7E for U+203E are refused.
TEST(euc_encode, rows) {
  scheme_replay::replay_encode(
      "euc-jp", {put(0x41, hex("41")), put(0x3042, hex("A4 A2")), put(0xFF71, hex("8E B1")),
                 put(0x4E02, hex("8F B0 A1")), put(0xFF5E, hex("8F A2 B7")),
                 put(0x301C, hex("A1 C1")), put(0x7E, hex("7E")), reject(0xA5), reject(0x203E),
                 put(0xA6, hex("8F A2 C3")), reject(0x20AC), reject(0xFFFE), reject(0x10000),
                 put(0x5C, hex("5C")), scheme_replay::flush()});
  scheme_replay::replay_encode(
      "gb2312", {put(0x4E2D, hex("D6 D0")), put(0x0A, hex("0A")), put(0x30FB, hex("A1 A4")),
                 put(0xFFE5, hex("A3 A4")), reject(0xA5), reject(0xFF71), reject(0x3094),
                 reject(0x1F600), scheme_replay::flush()});
}

struct text_case {
  const char* module;
  const char* system_name;
  const char* utf8;
};

const text_case texts[] = {
    {"euc-jp", "EUC-JP",
     "日本語のテキストをEUC-JPで書きます。\n"
     "カタカナ：ｱｲｳｴｵ（半角）と全角のアイウエオ、～。\n"
     "森鷗外と丂、Ǎǎ。記号：？いいえ ＃＄％ §¶ ÷×\n"},
    {"gb2312", "EUC-CN",
     "中华人民共和国，简体中文。\n"
     "北京欢迎你！GB 2312-80 字符集：①②③、ⅠⅡ、αβγ、АБВ、ぁァ。\n"},
};

// Our bytes are the system iconv's; both it and ICU read them back to the text.
TEST(euc_text, matches_system_iconv_and_reads_back) {
  for (const text_case& t : texts) {
    SCOPED_TRACE(t.module);
    const auto chars = system_iconv::utf8_chars(t.utf8);
    const std::string ours = scheme_replay::encode_text(t.module, chars);
    auto theirs = system_iconv::convert("iconv", "UTF-8", t.system_name, t.utf8);
    if (!theirs.ran) GTEST_SKIP() << theirs.why;
    ASSERT_TRUE(theirs.ok);
    EXPECT_EQ(scheme_replay::show(ours), scheme_replay::show(theirs.out));
    for (const char* tool : {"iconv", "uconv"}) {
      auto back = system_iconv::convert(tool, t.system_name, "UTF-8", ours);
      if (!back.ran) {
        std::printf("not read back by %s: %s\n", tool, back.why.c_str());
        continue;
      }
      EXPECT_TRUE(back.ok) << tool;
      EXPECT_EQ(back.out, t.utf8) << tool;
    }
  }
}

// Text round-trips through the engine with every input split, and through qel_iconv with
// tight output buffers.
TEST(euc_text, round_trips) {
  for (const text_case& t : texts) {
    const auto chars = system_iconv::utf8_chars(t.utf8);
    scheme_replay::text first_line(chars.begin(),
                                   std::find(chars.begin(), chars.end(), uint32_t{'\n'}) + 1);
    scheme_replay::round_trip(t.module, chars);
    scheme_replay::iconv_round_trip(t.module, first_line, "iso-10646-ucs-2");
  }
}

// A mix of every code set, read on after invalid bytes with the skip flag: each bad
// sequence is consumed whole and the characters after it survive.
TEST(euc_iconv, skips_invalid_sequences_and_goes_on) {
  qel_iconv_t cd = qel_iconv_open("iso-10646-ucs-2", "euc-jp");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = hex("41 A4 41 8E E0 8E B1 8F B0 A1 FF C6 FC");
  std::string out(64, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  qel_iconv_status st{};
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_SKIP_INVALID, &st), 0u);
  out.resize(out.size() - ol);
  EXPECT_EQ(st.skipped, 3u);
  EXPECT_EQ(scheme_replay::show(out),
            scheme_replay::show(hex("FE FF 00 41 00 41 FF 71 4E 02 65 E5")));
  qel_iconv_close(cd);
}

}  // namespace
