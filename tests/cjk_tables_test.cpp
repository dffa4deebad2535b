// SPDX-License-Identifier: MIT
// The 14-bit CJK tables: their facts (names, width, mapped count, present rows, the
// inverse rule), every code against the base charmap and Perl's Encode read at test time,
// what the system iconv reads for every code, and every code round-tripping through
// _direct_ccs and through the scheme that uses the table.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using scheme_replay::show;

struct table_case {
  const char* name;
  int mapped;
  const char* charmap;    // the base: a charmap of the C library, or null
  const char* prefix;     // before the two bytes (bit 7 set) of a code in that charmap
  const char* perl;       // Perl Encode's raw table, or null
  const char* scheme;     // our scheme that carries the set
  const char* system;     // the system iconv's name for that scheme
  const char* designate;  // ISO-2022-CN: the bytes before a code; null for EUC
};
void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

// Where a cross-check departs from the base; the tables follow the base. Empty for the
// base itself: no table departs from its charmap.
struct difference {
  const char* table;
  const char* source;
  uint16_t code;
  uint32_t source_value;
};
const difference cross_check_differences[] = {
    // TILDE: U+007E is ASCII, which EUC-JP writes as code set 0, so it could not
    // round-trip as 0x8F 0xA2 0xB7; the charmap and the system iconv give U+FF5E.
    {"jis_x0212-1990", "perl", 0x2237, 0x007E},
    // The 2002 edition's postal mark U+327E; Perl's table is of the edition before.
    {"ks_x1001-2002", "perl", 0x2268, UCS_BAD_CHAR},
};

const table_case tables[] = {
    {"jis_x0208-1983", 6879, "EUC-JP", "", "jis0208-raw", "euc-jp", "EUC-JP", nullptr},
    {"jis_x0212-1990", 6067, "EUC-JP", "\x8F", "jis0212-raw", "euc-jp", "EUC-JP", nullptr},
    {"gb_2312-80", 7445, "GB2312", "", "gb2312-raw", "gb2312", "EUC-CN", nullptr},
    {"cns11643-plane1", 5867, "EUC-TW", "", nullptr, "iso-2022-cn", "ISO-2022-CN", "\x1B$)G\x0E"},
    {"cns11643-plane2", 7650, "EUC-TW", "\x8E\xA2", nullptr, "iso-2022-cn", "ISO-2022-CN",
     "\x1B$*H\x1BN"},
    // The base is Perl Encode's with the system's departures (gen_iso_ir_165.py): the system
    // iconv is the check.
    {"iso-ir-165", 8388, nullptr, "", nullptr, "iso-2022-cn-ext", "ISO-2022-CN-EXT", "\x1B$)E\x0E"},
    {"ks_x1001-2002", 8227, "EUC-KR", "", "ksc5601-raw", "iso-2022-kr", "ISO-2022-KR",
     "\x1B$)C\x0E"},
};

using mapping = std::map<uint16_t, uint32_t>;

std::string run(const std::string& cmd, bool* ok) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  *ok = p != nullptr;
  if (!p) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *ok = pclose(p) == 0;
  return out;
}

// The charmap's two-byte codes behind `prefix`, as 14-bit codes.
std::optional<mapping> read_charmap(const std::string& charmap, const std::string& prefix,
                                    std::string* why) {
  std::string path = "/usr/share/i18n/charmaps/" + charmap + ".gz";
  if (!std::filesystem::exists(path)) {
    *why = path + " is not installed (Debian package locales)";
    return std::nullopt;
  }
  bool ok = false;
  std::string text = run("gzip -dc " + path, &ok);
  if (!ok) {
    *why = "cannot read " + path;
    return std::nullopt;
  }
  mapping m;
  const std::regex line_re(
      R"(^(?:%IRREVERSIBLE%)?<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9a-fA-F]{2})+)\s)");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || (line[0] != '<' && line[0] != '%')) continue;
    std::smatch mo;
    if (!std::regex_search(line, mo, line_re)) continue;
    std::string bytes;
    const std::string hexes = mo[2];
    for (size_t i = 0; i + 3 < hexes.size() + 1; i += 4)
      bytes.push_back(static_cast<char>(std::stoi(hexes.substr(i + 2, 2), nullptr, 16)));
    if (bytes.size() != prefix.size() + 2 || bytes.compare(0, prefix.size(), prefix) != 0) continue;
    auto hi = static_cast<unsigned char>(bytes[prefix.size()]);
    auto lo = static_cast<unsigned char>(bytes[prefix.size() + 1]);
    if (hi < 0xA1 || lo < 0xA1) continue;
    m.emplace(static_cast<uint16_t>((hi & 0x7F) << 8 | (lo & 0x7F)),
              static_cast<uint32_t>(std::stoul(mo[1], nullptr, 16)));
  }
  return m;
}

std::optional<mapping> read_perl(const std::string& encoding, std::string* why) {
  if (!system_iconv::have("perl")) {
    *why = "perl is not installed";
    return std::nullopt;
  }
  // Double quotes only: the shell gets it in single quotes.
  const std::string script =
      "use Encode; find_encoding($ARGV[0]) or exit 3; for my $h (0x21..0x7E) { for my $l "
      "(0x21..0x7E) { my $s = Encode::decode($ARGV[0], pack(\"CC\", $h, $l), Encode::FB_QUIET); "
      "printf \"%04X %04X\\n\", $h * 256 + $l, ord($s) if length($s) == 1 } }";
  bool ok = false;
  std::string out = run("perl -e '" + script + "' " + encoding + " 2>/dev/null", &ok);
  if (!ok) {
    *why = "Perl Encode has no " + encoding;
    return std::nullopt;
  }
  mapping m;
  for (size_t i = 0; i + 9 < out.size() + 1; i += 10)
    m.emplace(static_cast<uint16_t>(std::stoul(out.substr(i, 4), nullptr, 16)),
              static_cast<uint32_t>(std::stoul(out.substr(i + 5, 4), nullptr, 16)));
  return m;
}

class cjk_table : public testing::TestWithParam<table_case> {
 protected:
  void SetUp() override {
    std::string path = std::string(QEL_MODULE_DIR) + "/" + GetParam().name + ".so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(handle_, "iconv_module"));
    ASSERT_NE(rec, nullptr);
    record_ = rec;
    table_ = static_cast<const charset_table*>(rec->body);
    for (uint32_t c = 0; c < 0x8000; ++c) {
      uint16_t u = table_->map_to_ucs(static_cast<uint16_t>(c));
      if (u != UCS_BAD_CHAR) mine_.emplace(static_cast<uint16_t>(c), u);
    }
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  void expect_same(const mapping& base, const char* source) {
    std::map<uint16_t, uint32_t> declared;
    for (const difference& d : cross_check_differences)
      if (std::string(d.table) == GetParam().name && std::string(d.source) == source)
        declared.emplace(d.code, d.source_value);
    int shown = 0;
    for (uint32_t c = 0; c < 0x8000; ++c) {
      auto code = static_cast<uint16_t>(c);
      auto b = base.find(code);
      std::optional<uint32_t> want;
      if (b != base.end()) want = b->second;
      if (auto d = declared.find(code); d != declared.end()) {
        // UCS_BAD_CHAR: the source has no character there.
        EXPECT_EQ(want, d->second == UCS_BAD_CHAR ? std::nullopt : std::optional(d->second))
            << source << " no longer differs at " << std::hex << c;
        continue;
      }
      auto m = mine_.find(code);
      std::optional<uint32_t> got;
      if (m != mine_.end()) got = m->second;
      if (got != want && shown++ < 20)
        ADD_FAILURE() << std::hex << "code " << c << ": ours "
                      << (got ? std::to_string(*got) : "unmapped") << ", " << source << " "
                      << (want ? std::to_string(*want) : "unmapped") << " (decimal values)";
    }
    EXPECT_EQ(shown, 0) << "codes that differ from " << source;
  }

  void* handle_ = nullptr;
  const module_record* record_ = nullptr;
  const charset_table* table_ = nullptr;
  mapping mine_;
};

TEST_P(cjk_table, facts_and_inverse_rule) {
  const table_case& t = GetParam();
  EXPECT_EQ(record_->kind, MODULE_KIND_CCS);
  EXPECT_EQ(record_->needs, nullptr);
  EXPECT_STREQ(table_->names[0], t.name);
  EXPECT_EQ(table_->names[1], nullptr);
  EXPECT_EQ(table_->code_bits, 14);
  EXPECT_EQ(static_cast<int>(mine_.size()), t.mapped);

  // Codes are 7-bit pairs 0x21..0x7E; rows are present exactly when they map something.
  auto rows = static_cast<const uint16_t* const*>(table_->to_ucs);
  std::vector<bool> used_row(128);
  for (auto [code, ucs] : mine_) {
    EXPECT_TRUE((code >> 8) >= 0x21 && (code >> 8) <= 0x7E && (code & 0xFF) >= 0x21 &&
                (code & 0xFF) <= 0x7E)
        << std::hex << code;
    EXPECT_LT(ucs, 0xFFFEu);
    used_row[code >> 8] = true;
  }
  for (int r = 0; r < 128; ++r) EXPECT_EQ(rows[r] != nullptr, used_row[r]) << "row " << r;
  for (uint16_t c : {0x0080, 0x8000, 0x80A1, 0xFFFF, 0x2180, 0x0021})
    EXPECT_EQ(table_->map_to_ucs(c), UCS_BAD_CHAR) << std::hex << c;

  // From UCS is the exact inverse: every mapped code comes back, and nothing else maps.
  int from_mapped = 0;
  for (int p = 0; p < 256; ++p) {
    const uint16_t* page = table_->from_ucs[p];
    if (!page) continue;
    int here = 0;
    for (int i = 0; i < 256; ++i)
      if (page[i] != UCS_BAD_CHAR) ++here;
    EXPECT_GT(here, 0) << "page " << p << " is present but empty";
    from_mapped += here;
  }
  EXPECT_EQ(from_mapped, t.mapped);
  for (auto [code, ucs] : mine_)
    EXPECT_EQ(table_->map_from_ucs(static_cast<uint16_t>(ucs)), code) << std::hex << ucs;
  EXPECT_EQ(table_->map_from_ucs(0xFFFE), UCS_BAD_CHAR);
  EXPECT_EQ(table_->map_from_ucs(0xFFFF), UCS_BAD_CHAR);
  // ASCII is code set 0's; ISO-IR-165's row 0x2A is GB 1988, which repeats its letters.
  if (std::string(t.name) != "iso-ir-165") EXPECT_EQ(table_->map_from_ucs(0x41), UCS_BAD_CHAR);
}

TEST_P(cjk_table, every_code_against_the_base) {
  if (!GetParam().charmap) GTEST_SKIP() << "no charmap is the base of this set";
  std::string why;
  auto base = read_charmap(GetParam().charmap, GetParam().prefix, &why);
  if (!base) GTEST_SKIP() << why;
  EXPECT_EQ(static_cast<int>(base->size()), GetParam().mapped) << "the base changed";
  expect_same(*base, "charmap");
}

TEST_P(cjk_table, every_code_against_perl_encode) {
  if (!GetParam().perl) GTEST_SKIP() << "Perl Encode has no table of this set";
  std::string why;
  auto perl = read_perl(GetParam().perl, &why);
  if (!perl) GTEST_SKIP() << why;
  expect_same(*perl, "perl");
}

// The system iconv reads every code, in the byte form of the scheme, as our table does, and
// our scheme's bytes for every character of the set read back the same.
TEST_P(cjk_table, every_code_as_the_system_iconv_reads_it) {
  const table_case& t = GetParam();
  std::string raw;
  scheme_replay::text values;
  for (auto [code, ucs] : mine_) {
    if (t.designate)
      raw += t.designate;  // ISO-2022-CN: one code a line
    else
      raw += t.prefix;
    raw.push_back(static_cast<char>(code >> 8 | (t.designate ? 0 : 0x80)));
    raw.push_back(static_cast<char>((code & 0xFF) | (t.designate ? 0 : 0x80)));
    if (t.designate) raw += "\x0F\n";
    values.push_back(ucs);
    if (t.designate) values.push_back('\n');
  }
  const std::string ours = scheme_replay::encode_text(t.scheme, values);
  for (const std::string* in : {static_cast<const std::string*>(&raw), &ours}) {
    auto got = system_iconv::convert("iconv", t.system, "UTF-32BE", *in);
    if (!got.ran) GTEST_SKIP() << got.why;
    ASSERT_TRUE(got.ok) << (in == &raw ? "codes" : "our bytes") << " not read";
    ASSERT_EQ(got.out.size(), values.size() * 4);
    int shown = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      uint32_t u = 0;
      for (int k = 0; k < 4; ++k) u = u << 8 | static_cast<unsigned char>(got.out[4 * i + k]);
      if (u != values[i] && shown++ < 20)
        ADD_FAILURE() << std::hex << "character " << i << ": ours U+" << values[i] << ", iconv U+"
                      << u;
    }
  }
  if (!t.designate) {
    // EUC: our bytes are the codes as the charmap writes them.
    EXPECT_TRUE(ours == raw) << "first bytes " << show(ours.substr(0, 16)) << " vs "
                             << show(raw.substr(0, 16));
  }
}

// Every code decodes and encodes through the two-byte path of _direct_ccs, and every
// character of the set comes back through the scheme.
TEST_P(cjk_table, every_code_round_trips_through_direct_ccs_and_the_scheme) {
  const table_case& t = GetParam();
  scheme_replay::scheme direct_dec(t.name), direct_enc(t.name), dec(t.scheme), enc(t.scheme);
  ASSERT_TRUE(direct_dec && direct_enc && dec && enc);
  int failures = 0;
  for (auto [code, ucs] : mine_) {
    unsigned char pair[2] = {static_cast<unsigned char>(code >> 8),
                             static_cast<unsigned char>(code & 0xFF)};
    const unsigned char* p = pair;
    uint32_t left = 2;
    uint32_t got = qel_iconv_ces_decode(direct_dec.get(), &p, &left);
    unsigned char out[16];
    unsigned char* o = out;
    uint32_t room = sizeof out;
    int r = qel_iconv_ces_encode(direct_enc.get(), ucs, &o, &room);
    bool direct_ok =
        got == ucs && left == 0 && r == 1 && o - out == 2 && out[0] == pair[0] && out[1] == pair[1];

    o = out;
    room = sizeof out;
    r = qel_iconv_ces_encode(enc.get(), ucs, &o, &room);
    const unsigned char* q = out;
    uint32_t qleft = static_cast<uint32_t>(o - out);
    uint32_t back = r == 1 ? qel_iconv_ces_decode(dec.get(), &q, &qleft) : UCS_BAD_CHAR;
    bool scheme_ok = back == ucs && qleft == 0;
    if ((!direct_ok || !scheme_ok) && failures++ < 20)
      ADD_FAILURE() << std::hex << "code " << code << " U+" << ucs
                    << (direct_ok ? "" : ": _direct_ccs") << (scheme_ok ? "" : ": scheme");
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(sets, cjk_table, testing::ValuesIn(tables), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
