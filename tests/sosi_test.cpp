// SPDX-License-Identifier: MIT
// The double-byte EBCDIC pages, ICU's tables over the SO/SI engine, against a second source: the
// C library's iconv(3) under IBM930 ... IBM1388, which reads every single byte and every pair
// alike, and writes otherwise only by its rule for the tag characters and at the values of
// tests/tables/ibm-dbcs-iconv.tsv (its SUB for some values a page lacks, its near codes);
// prose both ways against it and ICU's uconv (the generator's source), whole and a byte at a
// time; the reader's and writer's rows at every split and room; the command's -c and
// --ebcdic-nl.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/libc_iconv.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace scheme_replay;

constexpr uint32_t bad = UCS_BAD_CHAR;
constexpr uint32_t cut = UCS_NO_CHAR;
constexpr uint32_t state = UCS_STATE_ONLY;

struct page {
  const char* module;
  const char* system;  // the system iconv's name of the same tables
  const char* uconv;   // ICU's
};

const page pages[] = {
    {"ibm-930_p120-1999", "IBM930", "ibm-930_P120-1999"},
    {"ibm-933_p110-1995", "IBM933", "ibm-933_P110-1995"},
    {"ibm-935_p110-1999", "IBM935", "ibm-935_P110-1999"},
    {"ibm-937_p110-1999", "IBM937", "ibm-937_P110-1999"},
    {"ibm-939_p120-1999", "IBM939", "ibm-939_P120-1999"},
    {"ibm-1364_p110-2007", "IBM1364", "ibm-1364_P110-2007"},
    {"ibm-1371_p100-1999", "IBM1371", "ibm-1371_P100-1999"},
    {"ibm-1388_p103-2001", "IBM1388", "ibm-1388_P103-2001"},
    {"ibm-1390_p110-2003", "IBM1390", "ibm-1390_P110-2003"},
    {"ibm-1399_p110-2003", "IBM1399", "ibm-1399_P110-2003"},
};

// The inputs read alone: every single byte but SO and SI, and every pair 0x40..0xFE after SO.
std::vector<std::string> inputs() {
  std::vector<std::string> v;
  for (unsigned b = 0; b < 256; ++b)
    if (b != 0x0E && b != 0x0F) v.emplace_back(1, char(b));
  for (unsigned l = 0x40; l <= 0xFE; ++l)
    for (unsigned t = 0x40; t <= 0xFE; ++t) v.push_back({'\x0E', char(l), char(t)});
  return v;
}

// What a value is written as alone (SO and SI included), or "-".
using writing = std::map<uint32_t, std::string>;

// The system's iconv(3) under `name`, to and from UTF-32LE.
struct system_codec {
  explicit system_codec(const char* name)
      : dec(lib.open ? lib.open("UTF-32LE", name) : none),
        enc(lib.open ? lib.open(name, "UTF-32LE") : none) {}
  ~system_codec() {
    if (dec != none) lib.close(dec);
    if (enc != none) lib.close(enc);
  }
  explicit operator bool() const { return dec != none && enc != none; }

  // A value, `bad` for an error, or `bad - 1` for anything but one value.
  uint32_t read(const std::string& in) const {
    lib.conv(dec, nullptr, nullptr, nullptr, nullptr);
    std::string copy = in + '\x0F';
    char out[16];
    char *ip = copy.data(), *op = out;
    size_t il = copy.size(), ol = sizeof out;
    if (lib.conv(dec, &ip, &il, &op, &ol) == size_t(-1)) return bad;
    if (op - out != 4) return bad - 1;
    const auto* b = reinterpret_cast<unsigned char*>(out);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  std::string write(uint32_t u) const {
    lib.conv(enc, nullptr, nullptr, nullptr, nullptr);
    char in[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    char out[16];
    char *ip = in, *op = out;
    size_t il = 4, ol = sizeof out;
    if (lib.conv(enc, &ip, &il, &op, &ol) == size_t(-1)) return "-";
    if (lib.conv(enc, nullptr, nullptr, &op, &ol) == size_t(-1)) return "-";
    return std::string(out, op);
  }
  static inline void* const none = reinterpret_cast<void*>(-1);
  qel::test::libc_iconv lib;
  void* dec;
  void* enc;
};

// Ours, through the per-character API on one instance, reset before each input (it reads past
// the shift before a pair); a value must take all of the input.
uint32_t our_read(ces_instance* ces, const std::string& in) {
  qel_iconv_ces_reset(ces);
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  const uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
  return u == bad ? bad : left != 0 ? bad - 1 : u;
}

std::string our_write(ces_instance* ces, uint32_t u) {
  qel_iconv_ces_reset(ces);
  unsigned char buf[8];
  unsigned char* o = buf;
  uint32_t room = sizeof buf;
  if (qel_iconv_ces_encode(ces, u, &o, &room) != 1) return "-";
  if (qel_iconv_ces_encode(ces, UCS_NO_CHAR, &o, &room) != 1) return "-";
  return std::string(reinterpret_cast<char*>(buf), size_t(o - buf));
}

std::string hex_of(const std::string& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// The rows of tests/tables/ibm-dbcs-iconv.tsv: by system name, the system's reading and ours
// of each byte listed, and its writing and ours of each value listed.
struct departures {
  std::map<std::string, uint32_t> read_system, read_ours;
  writing system, ours;
};

std::map<std::string, departures> read_departures() {
  std::map<std::string, departures> d;
  std::ifstream f(QEL_SOURCE_DIR "/tests/tables/ibm-dbcs-iconv.tsv");
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string number, value, system, ours;
    row >> number >> value >> system >> ours;
    departures& e = d["IBM" + number];
    auto read = [](const std::string& v) {
      return v == "-" ? bad : uint32_t(std::stoul(v.substr(2), nullptr, 16));
    };
    if (value.starts_with("0x")) {
      const std::string in(1, char(std::stoul(value, nullptr, 16)));
      e.read_system[in] = read(system);
      e.read_ours[in] = read(ours);
      continue;
    }
    const uint32_t u = read(value);
    e.system[u] = system;
    e.ours[u] = ours;
  }
  return d;
}

class every_code : public testing::TestWithParam<page> {};

TEST_P(every_code, read_as_the_system_and_written_as_it_but_the_tags_and_the_listed_values) {
  const page& pg = GetParam();
  scheme ours(pg.module);
  ASSERT_TRUE(ours) << pg.module << " does not open";
  system_codec sys(pg.system);
  if (!sys) GTEST_SKIP() << "the C library's iconv has no " << pg.system;

  const departures listed = read_departures()[pg.system];
  std::string out;
  int n = 0, values = 0;
  auto note = [&](const std::string& what) {
    if (n++ < 12) out += what + "\n";
  };
  size_t listed_reads = 0;
  for (const std::string& in : inputs()) {
    const uint32_t mine = our_read(ours.get(), in), theirs = sys.read(in);
    values += mine < bad;
    auto l = listed.read_system.find(in);
    if (l != listed.read_system.end()) {  // a listed byte: both as the row says
      ++listed_reads;
      if (theirs != l->second || mine != listed.read_ours.at(in))
        note(show(in) + ": not as listed, ours " + show_ucs(mine) + ", theirs " + show_ucs(theirs));
      continue;
    }
    if (mine != theirs)
      note(show(in) + ": ours " + show_ucs(mine) + ", theirs " + show_ucs(theirs));
  }
  EXPECT_GT(values, 9000);
  EXPECT_EQ(out, "") << n << " codes read otherwise than the list says";
  EXPECT_EQ(listed_reads, listed.read_system.size());

  out.clear();
  n = 0;
  int tags = 0, near = 0;
  for (uint32_t u = 0; u < 0x110000; ++u) {
    if ((u >= 0xD800 && u < 0xE000) || u == bad || u == cut) continue;
    const std::string mine = our_write(ours.get(), u), theirs = sys.write(u);
    auto l = listed.system.find(u);
    if (l != listed.system.end()) {  // a listed near code: both as the row says
      ++near;
      if (hex_of(theirs == "-" ? "" : theirs) != (l->second == "-" ? "" : l->second) ||
          (mine == "-" ? "-" : hex_of(mine)) != listed.ours.at(u))
        note(show_ucs(u) + ": not as listed, ours " + hex_of(mine) + ", theirs " + hex_of(theirs));
      continue;
    }
    if (mine == theirs) continue;
    if (mine == "-" && theirs.empty() && u >= 0xE0000 && u <= 0xE007F) {
      ++tags;  // the system writes the tag characters as nothing
      continue;
    }
    note(show_ucs(u) + ": ours " + (mine == "-" ? "error" : show(mine)) + ", theirs " +
         (theirs == "-" ? "error" : show(theirs)));
  }
  EXPECT_EQ(out, "") << n << " values written otherwise than the rule and the list say";
  EXPECT_EQ(near, int(listed.system.size())) << "rows of the list the system did not meet";
  const bool extended = pg.system == std::string("IBM1390") || pg.system == std::string("IBM1399");
  EXPECT_EQ(tags, extended ? 0 : 128) << "the tag characters written as nothing";
}

INSTANTIATE_TEST_SUITE_P(sosi, every_code, testing::ValuesIn(pages),
                         [](const testing::TestParamInfo<page>& i) {
                           std::string n = i.param.system;
                           return n;
                         });

// Every value the table reads, through qel_iconv and back: the converter's loop over the slots.
TEST(sosi, every_value_through_the_converter_and_back) {
  for (const page& pg : pages) {
    SCOPED_TRACE(pg.module);
    scheme s(pg.module);
    ASSERT_TRUE(s);
    text values;
    for (const std::string& in : inputs()) {
      const uint32_t u = our_read(s.get(), in);
      if (u < bad - 1) values.push_back(u);
    }
    const std::string utf32 = encode_text("utf-32le", values);
    const std::string written = convert(pg.module, "utf-32le", utf32);
    EXPECT_EQ(convert("utf-32le", pg.module, written), utf32);
    EXPECT_GT(values.size(), 9000u);
  }
}

// Prose in each page's script: ours both ways as ICU's uconv and the system iconv, then whole
// and a byte at a time with small output rooms.
TEST(sosi, prose_both_ways_against_both_peers_whole_and_a_byte_at_a_time) {
  using qel::test::slurp;
  const std::string dir = std::string(QEL_SOURCE_DIR) + "/tests/text/";
  std::string ja = slurp(dir + "ja.txt");
  ja = ja.substr(0, ja.rfind('\n', ja.find("\xE2\x91\xA0")) + 1);  // up to the circled digits
  // A record file as a host keeps one: fixed fields, Latin and kanji in one line.
  const std::string records =
      "00001 YAMADA TARO     \xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E TOKYO  "
      "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\n"
      "00002 SUZUKI HANAKO   \xE9\x88\xB4\xE6\x9C\xA8\xE8\x8A\xB1\xE5\xAD\x90 OSAKA  "
      "\xE5\xA4\xA7\xE9\x98\xAA\xE5\xBA\x9C\n"
      "00003 \xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 \xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
      "\xE3\x83\x8A\n";
  const std::string ko = slurp(dir + "ko.txt"), hant = slurp(dir + "zh-hant.txt"),
                    hans = slurp(dir + "zh-hans.txt");
  const std::string pairs = "\xE3\x81\x8B\xE3\x82\x9A\xE3\x81\x8B \xC3\xA6\xCC\x80\n";  // か゚か æ̀
  const std::vector<std::pair<const page*, std::string>> cases = {
      {&pages[4], ja + records}, {&pages[0], records}, {&pages[1], ko},
      {&pages[5], ko},           {&pages[3], hant},    {&pages[6], hant},
      {&pages[7], hans},         {&pages[7], hant},    {&pages[8], records + pairs},
      {&pages[9], ja + pairs},
  };
  int peers = 0;
  for (const auto& [pg, prose] : cases) {
    SCOPED_TRACE(pg->module);
    ASSERT_GT(prose.size(), 100u);
    const std::string bytes = convert(pg->module, "utf-8", prose);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x25') << "a text ends in the single-byte state";
    for (auto [tool, name] : {std::pair{"iconv", pg->system}, std::pair{"uconv", pg->uconv}}) {
      auto to = system_iconv::convert(tool, "UTF-8", name, prose);
      auto from = system_iconv::convert(tool, name, "UTF-8", bytes);
      if (!to.ran || !from.ran) continue;
      ++peers;
      EXPECT_TRUE(to.ok && to.out == bytes) << tool << " writes it otherwise";
      EXPECT_TRUE(from.ok && from.out == prose) << tool << " reads our bytes otherwise";
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    for (size_t room : {4, 5}) {
      qel_iconv_t cd = qel_iconv_open("utf-8", pg->module);
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
      EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == prose) << "room " << room;
      qel_iconv_close(cd);
    }
    std::vector<size_t> each;
    for (size_t i = 1; i < prose.size(); ++i) each.push_back(i);
    // A held base and the character after it take up to five bytes in one call.
    const bool holds = pg == &pages[8] || pg == &pages[9];
    for (size_t room : {holds ? 5 : 3, holds ? 6 : 4}) {
      qel_iconv_t cd = qel_iconv_open(pg->module, "utf-8");
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
      EXPECT_TRUE(detail::iconv_pieces(cd, prose, each, room) == bytes) << "room " << room;
      qel_iconv_close(cd);
    }
  }
  if (peers == 0) GTEST_SKIP() << "neither the system iconv nor uconv has these pages";
}

// The reader: single bytes first; SO and SI as state alone, twice over too; between them a
// control byte alone, a lead before a byte outside the pair range (read again), a pair with
// no value, and a lead at the end.
TEST(sosi, reads_the_rows_at_every_split) {
  const char* m = "ibm-939_p120-1999";
  replay_decode(m, hex("C1 0E 45 62 0F C1"),
                {{0x41, 1}, {state, 1}, {0x65E5, 2}, {state, 1}, {0x41, 1}});
  replay_decode(
      m, hex("0F 0E 0E 40 40 0F 0F 40"),
      {{state, 1}, {state, 1}, {state, 1}, {0x3000, 2}, {state, 1}, {state, 1}, {0x20, 1}});
  replay_decode(m, hex("0E 25 45 62"), {{state, 1}, {bad, 1}, {0x65E5, 2}});
  replay_decode(m, hex("0E 45 25 45 0F C1"),
                {{state, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {state, 1}, {0x41, 1}});
  replay_decode(m, hex("0E FE FE 45 62"), {{state, 1}, {bad, 2}, {0x65E5, 2}});
  replay_decode(m, hex("0E FF 45 62"), {{state, 1}, {bad, 1}, {0x65E5, 2}});
  replay_decode(m, hex("0E 45 62 45"), {{state, 1}, {0x65E5, 2}, {cut, 0}});
  replay_decode(m, hex("0E"), {{state, 1}});
  replay_decode(m, hex("FF 6A 25 15"), {{0x9F, 1}, {bad, 1}, {0x0A, 1}, {0x85, 1}});
}

// The writer: SO or SI with the character that needs it, nothing more; SI at the end of a text
// only when shifted; the shifts and characters the page lacks refused.
TEST(sosi, writes_the_rows_at_every_room) {
  const char* m = "ibm-939_p120-1999";
  replay_encode(m, {flush()});
  replay_encode(m,
                {put(0x41, hex("C1")), put(0x65E5, hex("0E 45 62")), put(0x672C, hex("45 66")),
                 put(0x0A, hex("0F 25")), put(0x3000, hex("0E 40 40")), flush(hex("0F")), flush()});
  replay_encode(m, {put(0x65E5, hex("0E 45 62")), reject(0x0E), reject(0x0F), reject(0x20AC),
                    reject(0x10FFFF), put(0x5C, hex("0F E0")), flush()});
  // A value ICU writes by another pair than the lowest it reads (ibm-937's duplicates).
  replay_encode("ibm-937_p110-1999", {put(0x4E00, hex("0E 4C 41")), flush(hex("0F"))});
  replay_decode("ibm-937_p110-1999", hex("0E 48 41 4C 41"), {{state, 1}, {0x4E00, 2}, {0x4E00, 2}});
}

// IBM1390's pairs of a base and a combining mark: read as the two, by two calls on the same
// bytes; written back as the pair, the base held until the next value or the end decides.
TEST(sosi, reads_and_joins_the_two_value_pairs) {
  const char* m = "ibm-1390_p110-2003";
  replay_decode(m, hex("0E EC B5 44 86 0F C1"),
                {{state, 1}, {0x304B, 0}, {0x309A, 2}, {0x304B, 2}, {state, 1}, {0x41, 1}});
  replay_decode(m, hex("0E EC C3"), {{state, 1}, {0xE6, 0}, {0x300, 2}});
  replay_encode(m, {put(0x304B, ""), put(0x309A, hex("0E EC B5")), put(0x304B, ""),
                    put(0x304B, hex("44 86")), put(0x41, hex("44 86 0F C1")), flush()});
  replay_encode(m, {put(0x304B, ""), flush(hex("0E 44 86 0F"))});
  replay_encode(m, {put(0xE6, ""), put(0x300, hex("0E EC C3")), put(0xE6, ""),
                    put(0x301, hex("D6 7B EA 52")), flush(hex("0F"))});
  replay_encode(m, {reject(0x309A), flush()});
}

// The converter's inline step reads a shift with the character after it; where that character
// cannot be written (or has no room), the shift stays read, as the engine reads it alone.
TEST(sosi, a_character_refused_after_a_shift_leaves_the_input_after_the_shift) {
  struct row {
    const char* to;
    size_t room;
    int err;
    size_t used;
    std::string out;
  };
  const std::string in = hex("C1 0E 45 62 0F C2");
  for (const row& r : {row{"us-ascii", 64, EILSEQ, 2, "A"}, row{"utf-8", 2, E2BIG, 2, "A"}}) {
    SCOPED_TRACE(r.to);
    qel_iconv_t cd = qel_iconv_open(r.to, "ibm-939_p120-1999");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    std::string copy = in;
    char out[64];
    char *ip = copy.data(), *op = out;
    size_t il = copy.size(), ol = r.room;
    EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    EXPECT_EQ(errno, r.err);
    EXPECT_EQ(size_t(ip - copy.data()), r.used);
    EXPECT_EQ(std::string(out, op), r.out);
    if (r.err == E2BIG) {  // and goes on from there in the shifted state
      ol = sizeof out - size_t(op - out);
      EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
      EXPECT_EQ(std::string(out, op),
                "A\xE6\x97\xA5"
                "B");
    }
    qel_iconv_close(cd);
  }
}

TEST(sosi, names_open_the_modules_and_the_system_names_are_refused) {
  for (const char* n : {"x-IBM930", "ibm-5026", "X-IBM939", "ibm-5035", "ibm-931", "x-IBM1388",
                        "ibm-9580", "x-ibm1371"}) {
    scheme s(n);
    EXPECT_TRUE(s) << n;
  }
  for (const page& pg : pages) {
    const std::string number = std::string(pg.system).substr(3);
    for (const std::string& n : {std::string(pg.system), "CP" + number, "csIBM" + number,
                                 "IBM-" + number, "ibm-" + number}) {
      qel_iconv_t cd = qel_iconv_open("utf-8", n.c_str());
      EXPECT_EQ(cd, reinterpret_cast<qel_iconv_t>(-1)) << n << " opens";
      if (cd != reinterpret_cast<qel_iconv_t>(-1)) qel_iconv_close(cd);
      const char* why = qel_iconv_open_reason();
      EXPECT_TRUE(why && std::string(why).find(pg.module) != std::string::npos)
          << n << ": " << (why ? why : "no reason");
    }
  }
}

// The command: -c drops a pair with no value and a lead before SI, the rest read; --ebcdic-nl
// trades NL and LF in the single bytes, as ICU's swaplfnl does.
TEST(sosi, the_command_drops_invalid_pairs_and_trades_line_ends) {
  const std::string dir = qel::test::temp_folder("sosi");
  qel::test::write_file(dir + "/in", hex("C1 0E 45 62 FE FE 45 0F C2 25"));
  auto r = qel::test::run_in(dir, "qeliconv -c -f ibm-939_p120-1999 -t utf-8 in");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "A\xE6\x97\xA5"
            "B\n");
  // A value the page lacks after a held base: the base goes out first, then the refusal.
  qel::test::write_file(dir + "/held", "\xE3\x81\x8B\xE2\x82\xAD\xE3\x81\x8B");
  r = qel::test::run_in(dir, "qeliconv -c -t ibm-1390_p110-2003 held");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(show(r.out), show(hex("0E 44 86 44 86 0F")));
  r = qel::test::run_in(dir, "qeliconv -f ibm-939_p120-1999 -t utf-8 in");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "A\xE6\x97\xA5");

  qel::test::write_file(dir + "/text", "A\n\xE6\x97\xA5\n\xC2\x85");
  r = qel::test::run_in(dir, "qeliconv --ebcdic-nl -f utf-8 -t ibm-939_p120-1999 text");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(show(r.out), show(hex("C1 15 0E 45 62 0F 15 25")));
  auto icu =
      system_iconv::convert("uconv", "UTF-8", "ibm-939,swaplfnl", qel::test::slurp(dir + "/text"));
  if (icu.ran) EXPECT_EQ(show(icu.out), show(r.out)) << "ICU's swaplfnl";
  r = qel::test::run_in(dir,
                        "qeliconv --ebcdic-nl -f utf-8 -t ibm-939_p120-1999 text | "
                        "qeliconv --ebcdic-nl -f ibm-939_p120-1999 -t utf-8");
  EXPECT_EQ(r.out, qel::test::slurp(dir + "/text"));
}

}  // namespace
