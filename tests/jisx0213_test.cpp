// SPDX-License-Identifier: MIT
// The JIS X 0213 schemes and euc-jp-ms against their named sources: euc-jisx0213,
// shift_jisx0213 and euc-jp-ms against the C library's iconv(3) under the system's names,
// every code read and every value written, through the per-character API and through
// qel_iconv; shift_jis_2004 against the same system codec with the departures of
// tests/tables/jisx0213-differences.tsv, euc-jis-2004 likewise with JIS X 0212 from the
// system's EUC-JP (the Python parity test compares both with Python's codecs themselves); the
// joining of a base and its combining mark, across calls and at the end, against iconv(3) and
// Python; prose both ways; and the decoder's cases replayed at every split.
#include <gtest/gtest.h>
#include <iconv.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace scheme_replay;

constexpr uint32_t bad = UCS_BAD_CHAR;
constexpr uint32_t cut = UCS_NO_CHAR;

// What a reader gives for one input alone: its values (two for a base and its mark), or
// {bad} or {cut}.
using values = std::vector<uint32_t>;
using reading = std::map<std::string, values>;
// What a writer gives for a value alone, the end of the text included: its bytes, or "-".
using writing = std::map<uint32_t, std::string>;

enum class form { euc, sjis };

struct subject {
  const char* module;
  const char* system;  // the system's name of the same table, or of the one it departs from
  form layout;
};

const subject system_tables[] = {
    {"euc-jisx0213", "EUC-JISX0213", form::euc},
    {"shift_jisx0213", "SHIFT_JISX0213", form::sjis},
    {"euc-jp-ms", "EUC-JP-MS", form::euc},
};

// Every byte alone, every lead with every byte after it, and for EUC every SS3 with every
// lead and every byte after them.
std::vector<std::string> inputs(form f) {
  std::vector<std::string> v;
  auto lead = [&](unsigned b) {
    return f == form::euc ? b == 0x8E || (b >= 0xA1 && b <= 0xFE)
                          : (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  };
  for (unsigned a = 0; a < 256; ++a) {
    v.emplace_back(1, char(a));
    if (lead(a))
      for (unsigned b = 0; b < 256; ++b) v.push_back({char(a), char(b)});
  }
  if (f == form::euc) {
    for (unsigned a = 0; a < 256; ++a)
      if (a < 0xA1 || a > 0xFE) v.push_back({char(0x8F), char(a)});
    for (unsigned a = 0xA1; a <= 0xFE; ++a)
      for (unsigned b = 0; b < 256; ++b) v.push_back({char(0x8F), char(a), char(b)});
  }
  return v;
}

// The BMP, planes 2 (where JIS X 0213's ideographs beyond the BMP are) and a few others.
std::vector<uint32_t> all_values() {
  std::vector<uint32_t> v;
  for (uint32_t u = 0; u < 0x30000; ++u)
    if ((u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF && (u < 0x10000 || u >= 0x20000))
      v.push_back(u);
  for (uint32_t u : {0x10000u, 0x1F600u, 0x10FFFDu}) v.push_back(u);
  return v;
}

std::string utf32le(const values& v) {
  std::string s;
  for (uint32_t u : v)
    for (int k = 0; k < 4; ++k) s += char(u >> (8 * k));
  return s;
}

values from_utf32le(const std::string& s) {
  values v;
  for (size_t i = 0; i + 4 <= s.size(); i += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + i);
    v.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  return v;
}

// The C library's iconv(3) under `name`, to and from UTF-32LE.
struct system_codec {
  explicit system_codec(const std::string& name)
      : dec(iconv_open("UTF-32LE", name.c_str())), enc(iconv_open(name.c_str(), "UTF-32LE")) {}
  ~system_codec() {
    if (dec != iconv_t(-1)) iconv_close(dec);
    if (enc != iconv_t(-1)) iconv_close(enc);
  }
  explicit operator bool() const { return dec != iconv_t(-1) && enc != iconv_t(-1); }

  values read(const std::string& in) const {
    iconv(dec, nullptr, nullptr, nullptr, nullptr);
    std::string copy = in;
    char out[32];
    char *ip = copy.data(), *op = out;
    size_t il = copy.size(), ol = sizeof out;
    if (iconv(dec, &ip, &il, &op, &ol) == size_t(-1)) return {errno == EINVAL ? cut : bad};
    return from_utf32le(std::string(out, op));
  }
  // The values' bytes, the end of the text included; "-" when it refuses one.
  std::string write(const values& v) const {
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    std::string in = utf32le(v);
    char out[64];
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    if (iconv(enc, &ip, &il, &op, &ol) == size_t(-1)) return "-";
    if (iconv(enc, nullptr, nullptr, &op, &ol) == size_t(-1)) return "-";
    return std::string(out, op);
  }
  iconv_t dec, enc;
};

reading system_reading(const system_codec& s, form f) {
  reading r;
  for (const std::string& in : inputs(f)) r[in] = s.read(in);
  return r;
}

writing system_writing(const system_codec& s) {
  writing w;
  for (uint32_t u : all_values()) w[u] = s.write({u});
  return w;
}

// Ours, through the per-character API on one instance, reset before each input; a base and
// its mark come out of two calls on the same bytes (module.h's second-value rule).
reading our_reading(const char* name, form f) {
  reading r;
  scheme s(name);
  if (!s) return r;
  for (const std::string& in : inputs(f)) {
    qel_iconv_ces_reset(s.get());
    auto* p = reinterpret_cast<const unsigned char*>(in.data());
    uint32_t left = uint32_t(in.size());
    values got;
    for (int call = 0; call < 2 && left > 0; ++call) {
      const uint32_t before = left;
      uint32_t u = qel_iconv_ces_decode(s.get(), &p, &left);
      if (u == cut || u == bad) {
        got = {u};
        break;
      }
      got.push_back(u);
      if (left != before) break;  // consumed: the character is whole
    }
    r[in] = left != 0 && got != values{cut} ? values{bad} : got;
  }
  return r;
}

writing our_writing(const char* name) {
  writing w;
  scheme s(name);
  if (!s) return w;
  for (uint32_t u : all_values()) {
    qel_iconv_ces_reset(s.get());
    unsigned char buf[16];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    int r = qel_iconv_ces_encode(s.get(), u, &o, &room);
    if (r == 1) r = qel_iconv_ces_encode(s.get(), UCS_NO_CHAR, &o, &room);
    w[u] = r == 1 ? std::string(reinterpret_cast<char*>(buf), size_t(o - buf)) : "-";
  }
  return w;
}

std::string show_values(const values& v) {
  std::string s;
  for (uint32_t u : v) s += (u == bad ? "error" : u == cut ? "cut" : show_ucs(u)) + " ";
  return s;
}

template <class Map>
std::string compare(const Map& ours, const Map& theirs) {
  std::string out;
  int n = 0;
  for (const auto& [k, v] : theirs) {
    auto it = ours.find(k);
    if (it != ours.end() && it->second == v) continue;
    if (n++ >= 12) continue;
    if constexpr (std::is_same_v<Map, reading>)
      out += show(k) + ": ours " + (it == ours.end() ? "none" : show_values(it->second)) +
             ", theirs " + show_values(v) + "\n";
    else
      out += show_ucs(k) + ": ours " + (it == ours.end() ? "none" : show(it->second)) +
             ", theirs " + show(v) + "\n";
  }
  if (n > 12) out += std::to_string(n) + " in all\n";
  return out;
}

TEST(jisx0213, reads_and_writes_every_code_as_the_system_iconv) {
  int compared = 0;
  for (const subject& t : system_tables) {
    SCOPED_TRACE(t.module);
    system_codec sys(t.system);
    if (!sys) continue;
    ++compared;
    const reading ours = our_reading(t.module, t.layout);
    ASSERT_EQ(ours.size(), inputs(t.layout).size()) << t.module << " does not open";
    EXPECT_EQ(compare(ours, system_reading(sys, t.layout)), "") << "read differently";
    EXPECT_EQ(compare(our_writing(t.module), system_writing(sys)), "") << "written differently";
    // The system's name, as the system spells it, opens this module.
    scheme s(t.system);
    ASSERT_TRUE(s) << t.system << " does not open";
    EXPECT_STREQ(qel_iconv_ces_names(s.get())[0], t.module);
  }
  if (compared == 0) GTEST_SKIP() << "the C library's iconv has none of these tables";
}

// The same through qel_iconv, where the inline steps take the regular characters: every code
// the system reads with an ASCII byte after it, and every value it writes, in one text.
TEST(jisx0213, the_converter_reads_and_writes_as_the_system_iconv) {
  int compared = 0;
  for (const subject& t : system_tables) {
    SCOPED_TRACE(t.module);
    system_codec sys(t.system);
    if (!sys) continue;
    ++compared;
    std::string codes;
    values read_values;
    for (const auto& [in, v] : system_reading(sys, t.layout)) {
      if (v == values{bad} || v == values{cut}) continue;
      codes += in + char('!' + codes.size() % 90);
      read_values.insert(read_values.end(), v.begin(), v.end());
      read_values.push_back(sys.read(codes.substr(codes.size() - 1))[0]);  // 0x5C: YEN SIGN
    }
    const values got = from_utf32le(convert("utf-32le", t.module, codes));
    size_t at = 0;
    while (at < got.size() && at < read_values.size() && got[at] == read_values[at]) ++at;
    EXPECT_EQ(at, read_values.size())
        << "first read otherwise: value " << at << " of " << read_values.size() << ", ours "
        << (at < got.size() ? show_ucs(got[at]) : "none");
    values written;
    for (uint32_t u : all_values())
      if (sys.write({u}) != "-") written.push_back(u);
    // The system's iconv over the whole text, where a base meets the value after it.
    std::string in = utf32le(written), theirs(in.size() * 2, '\0');
    char *ip = in.data(), *op = theirs.data();
    size_t il = in.size(), ol = theirs.size();
    iconv(sys.enc, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(iconv(sys.enc, &ip, &il, &op, &ol), size_t(-1));
    ASSERT_NE(iconv(sys.enc, nullptr, nullptr, &op, &ol), size_t(-1));
    theirs.resize(theirs.size() - ol);
    qel_iconv_t cd = qel_iconv_open(t.module, "utf-32le");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, utf32le(written), {}, 4096) == theirs);
    qel_iconv_close(cd);
  }
  if (compared == 0) GTEST_SKIP() << "the C library's iconv has none of these tables";
}

// The rows of tests/tables/jisx0213-differences.tsv for `module`: the system's and Python's.
struct departures {
  reading read_system, read_python;
  writing written_system, written_python;
};

departures read_departures(const std::string& module) {
  departures d;
  std::ifstream f(QEL_SOURCE_DIR "/tests/tables/jisx0213-differences.tsv");
  auto value = [](const std::string& s) {
    return s == "-" ? bad : uint32_t(std::stoul(s.substr(2), nullptr, 16));
  };
  auto bytes_of = [](const std::string& s) { return s == "-" ? s : hex(s); };
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string name, how, what, system, python;
    row >> name >> how >> what >> system >> python;
    if (name != module) continue;
    if (how == "decode") {
      d.read_system[hex(what)] = {value(system)};
      d.read_python[hex(what)] = {value(python)};
    } else {
      d.written_system[value(what)] = bytes_of(system);
      d.written_python[value(what)] = bytes_of(python);
    }
  }
  return d;
}

// The one value `in` reads as in `module`, through the converter.
uint32_t convert_value(const char* module, const std::string& in) {
  const values v = from_utf32le(convert("utf-32le", module, in));
  return v.size() == 1 ? v[0] : bad;
}

// Python's tables are the system's but for the data file's rows, and in EUC the rows of
// plane 2 that JIS X 0213 leaves empty, which hold JIS X 0212 as the system's EUC-JP does.
TEST(jisx0213, pythons_tables_are_the_systems_but_where_the_data_file_says) {
  struct twin {
    const char* python;
    const char* system_module;
    const char* system;
    form layout;
    size_t rows;
  };
  for (const twin& t : {twin{"shift_jis_2004", "shift_jisx0213", "SHIFT_JISX0213", form::sjis, 15},
                        twin{"euc-jis-2004", "euc-jisx0213", "EUC-JISX0213", form::euc, 10}}) {
    SCOPED_TRACE(t.python);
    const departures d = read_departures(t.python);
    ASSERT_EQ(d.read_system.size() + d.written_system.size(), t.rows);
    const reading ours_system = our_reading(t.system_module, t.layout);
    const reading ours_python = our_reading(t.python, t.layout);
    const writing written_system = our_writing(t.system_module);
    const writing written_python = our_writing(t.python);
    // The rows' columns hold for the two modules.
    // (A code after SS3 in the JIS X 0212 rows: the system column is EUC-JP's, as euc-jp's.)
    for (const auto& [in, v] : d.read_system)
      EXPECT_EQ(in.size() == 3 ? values{convert_value("euc-jp", in)} : ours_system.at(in), v)
          << show(in);
    for (const auto& [in, v] : d.read_python) EXPECT_EQ(ours_python.at(in), v) << show(in);
    for (const auto& [u, b] : d.written_system) EXPECT_EQ(written_system.at(u), b) << show_ucs(u);
    for (const auto& [u, b] : d.written_python) EXPECT_EQ(written_python.at(u), b) << show_ucs(u);

    system_codec sys(t.system);
    if (!sys) GTEST_SKIP() << "the C library's iconv has no " << t.system;
    // The system's codec with Python's values at the listed codes is Python's.
    reading read = system_reading(sys, t.layout);
    writing written = system_writing(sys);
    if (t.layout == form::euc) {
      system_codec euc_jp("EUC-JP");
      if (!euc_jp) GTEST_SKIP() << "the C library's iconv has no EUC-JP";
      std::set<uint32_t> filled;
      for (unsigned row : {2u, 6u, 7u, 9u, 10u, 11u})
        for (unsigned cell = 1; cell <= 94; ++cell) filled.insert(row << 8 | cell);
      for (unsigned row = 16; row <= 77; ++row)
        for (unsigned cell = 1; cell <= 94; ++cell) filled.insert(row << 8 | cell);
      for (auto& [in, v] : read)
        if (in.size() == 3 &&
            filled.count((uint8_t(in[1]) - 0xA0u) << 8 | (uint8_t(in[2]) - 0xA0u)))
          v = euc_jp.read(in);
      for (auto& [u, b] : written) {
        if (b != "-") continue;
        std::string j = euc_jp.write({u});
        if (j.size() == 3 && filled.count((uint8_t(j[1]) - 0xA0u) << 8 | (uint8_t(j[2]) - 0xA0u)))
          b = j;
      }
    }
    for (const auto& [in, v] : d.read_python) read[in] = v;
    for (const auto& [u, b] : d.written_python) written[u] = b;
    EXPECT_EQ(compare(ours_python, read), "");
    EXPECT_EQ(compare(written_python, written), "");
  }
}

// A text of the pairs and their bases in every company: a pair, a base before another
// character, a base before another base, a base at the end, the tone bars that pair both
// ways (U+02E9 U+02E5 U+02E9 is a pair and a base), and a mark after a pair.
std::string combining_text() {
  return "か゚き\u304Bか\u304Bか゚ \u02E9\u02E5\u02E9 \u02E5\u02E9\u02E5\u02E5 æ̀æ "
         "\u0254\u0301\u0254\u0300\u025A\u0301 ㇷ゚ト゚ 𠀋\nか";
}

TEST(jisx0213, joins_a_base_and_its_mark_as_the_peers_do_also_across_calls) {
  const std::string text = combining_text();
  for (const char* module : {"euc-jisx0213", "shift_jisx0213", "shift_jis_2004", "euc-jis-2004"}) {
    SCOPED_TRACE(module);
    const std::string bytes = convert(module, "utf-8", text);
    ASSERT_FALSE(bytes.empty());
    // Every pair is one code: it reads back as the text.
    EXPECT_EQ(convert("utf-8", module, bytes), text);
    system_iconv::result peer;
    if (module == std::string("shift_jis_2004") || module == std::string("euc-jis-2004"))
      peer = system_iconv::python_codec(
          module == std::string("shift_jis_2004") ? "shift_jis_2004" : "euc_jis_2004", false, text);
    else
      peer = system_iconv::convert("iconv", "UTF-8", module, text);
    if (peer.ran) EXPECT_EQ(show(bytes), show(peer.out)) << "the peer joins otherwise";
    // Cut after every byte of the text, with rooms that split a base from what follows.
    std::vector<size_t> every;
    for (size_t i = 1; i < text.size(); ++i) every.push_back(i);
    for (size_t room : {3, 4, 5, 8}) {
      qel_iconv_t cd = qel_iconv_open(module, "utf-8");
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
      EXPECT_EQ(show(detail::iconv_pieces(cd, text, every, room)), show(bytes)) << "room " << room;
      qel_iconv_close(cd);
    }
  }
}

// A held base goes out before whatever follows it: before the error at a character the
// target lacks (as the system iconv writes it), before what stands for that character, and
// by the flush, which wants room for it.
TEST(jisx0213, a_held_base_is_written_before_an_error_a_fallback_and_at_the_flush) {
  const std::string base = "\xE3\x81\x8B", thai = "\xE0\xB8\x81", mark = "\xE3\x82\x9A";
  // Stops at the Thai letter with the base written, as the system iconv does.
  qel_iconv_t cd = qel_iconv_open("euc-jisx0213", "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = base + thai + mark;
  char out[16];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(show(std::string(out, op)), show(hex("A4 AB")));
  EXPECT_EQ(il, thai.size() + mark.size());
  system_iconv::result sys = system_iconv::convert("iconv", "UTF-8", "EUC-JISX0213", in);
  if (sys.ran) EXPECT_EQ(show(sys.out), show(hex("A4 AB")));
  // The flush writes a held base, and wants its room.
  ip = in.data(), il = base.size(), op = out, ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(op, out) << "the base is held";
  ol = 1;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(show(std::string(out, op)), show(hex("A4 AB")));
  // A reset forgets a held base, as the system's does.
  for (bool system : {false, true}) {
    iconv_t sys_cd = system ? iconv_open("EUC-JISX0213", "UTF-8") : iconv_t(-1);
    if (system && sys_cd == iconv_t(-1)) continue;
    auto run = [&](char** i, size_t* l, char** o, size_t* r) {
      return system ? iconv(sys_cd, i, l, o, r) : qel_iconv(cd, i, l, o, r);
    };
    std::string held = base + "a";
    ip = held.data(), il = base.size(), op = out, ol = sizeof out;
    run(&ip, &il, &op, &ol);
    run(nullptr, nullptr, nullptr, nullptr);
    il = 1;
    run(&ip, &il, &op, &ol);
    run(nullptr, nullptr, &op, &ol);
    EXPECT_EQ(show(std::string(out, op)), "[61]") << (system ? "the system's" : "ours");
    if (system) iconv_close(sys_cd);
  }
  qel_iconv_close(cd);
  // Skipping the letter the target lacks does not join the base with the mark after it; the
  // mark alone is lacked too. Replacing writes the base, then '?'.
  EXPECT_EQ(show(convert("euc-jisx0213//IGNORE", "utf-8", in)), show(hex("A4 AB")));
  sys = system_iconv::convert("iconv", "UTF-8", "EUC-JISX0213//IGNORE", in);
  if (sys.ran) EXPECT_EQ(show(sys.out), show(hex("A4 AB")));
  const std::string dir = qel::test::temp_folder("jisx0213-held");
  qel::test::write_file(dir + "/in", base + thai + "a");
  const auto replaced =
      qel::test::run_in(dir, "qeliconv -f utf-8 -t shift_jisx0213 --replace=? in");
  EXPECT_EQ(show(replaced.out), show(hex("82 A9 3F 61")));
}

// The decoder's cases at every split: SS3 at the end, before a byte that is no lead, before
// a lead and no trail (an ASCII byte is read again), a plane-2 character and an empty code;
// SS2 past the katakana; a base and its mark from one code.
TEST(jisx0213, reads_the_error_rows_at_every_split) {
  replay_decode("euc-jisx0213", hex("41 8F"), {{0x41, 1}, {cut, 0}});
  replay_decode("euc-jisx0213", hex("8F A1"), {{cut, 0}});
  replay_decode(
      "euc-jisx0213", hex("8F 41 8F A1 42 8F A1 A1 8F A2 A1 8E DF 8E E0"),
      {{bad, 1}, {0x41, 1}, {bad, 2}, {0x42, 1}, {0x20089, 3}, {bad, 3}, {0xFF9F, 2}, {bad, 2}});
  replay_decode("euc-jisx0213", hex("A4 F7 A4 AB"), {{0x304B, 0}, {0x309A, 2}, {0x304B, 2}});
  replay_decode("shift_jisx0213", hex("82 F5 5C 7E 81 5F 80"),
                {{0x304B, 0}, {0x309A, 2}, {0xA5, 1}, {0x203E, 1}, {0xFF3C, 2}, {bad, 1}});
  replay_decode("euc-jis-2004", hex("8F B0 A1 8F A1 A2 8F A2 B7"),
                {{0x4E02, 3}, {0x4E02, 3}, {0x7E, 3}});
  replay_decode("euc-jp-ms", hex("80 8F F5 A1 F5 A1 8F A2 B7"),
                {{0x80, 1}, {0xE3AC, 3}, {0xE000, 2}, {0xFF5E, 3}});
}

// The writer's cases at every room: a pair joined, a base held and written by the next
// character or the flush, the single bytes and the aliases.
TEST(jisx0213, writes_the_encoder_rows_at_every_room) {
  replay_encode("euc-jisx0213", {put(0x304B, {}), put(0x309A, hex("A4 F7")), put(0x304B, {}),
                                 put(0x41, hex("A4 AB 41")), put(0x20089, hex("8F A1 A1")),
                                 put(0x02E9, {}), put(0x02E9, hex("AB E4")), flush(hex("AB E4")),
                                 put(0xE6, {}), put(0, hex("A9 DC 00")), put(0xE6, {}),
                                 put(0x300, hex("AB C4")), reject(0x309A), reject(0xA5), flush()});
  replay_encode(
      "shift_jisx0213",
      {put(0x5C, hex("5C")), put(0xA5, hex("5C")), put(0xFF3C, hex("81 5F")), put(0x31F7, {}),
       put(0x309A, hex("83 F6")), put(0x30AB, {}), put(0x3042, hex("83 4A 82 A0")), flush()});
  // JIS X 0212 after SS3 in Python's EUC: a value JIS X 0213 has too by its plane-2 code.
  replay_encode("euc-jis-2004",
                {put(0x4E02, hex("8F A1 A2")), put(0x4E04, hex("8F B0 A2")),
                 put(0x2015, hex("A1 BD")), put(0x304B, {}), put(0x309A, hex("A4 F7")), flush()});
  replay_encode("euc-jp-ms",
                {put(0xA5, hex("5C")), put(0x2014, hex("A1 BD")), put(0xFF5E, hex("A1 C1")),
                 put(0x2252, hex("A2 E2")), put(0xE3AC, hex("8F F5 A1")), put(0x85, hex("85")),
                 reject(0x309A), flush()});
}

// Japanese prose both ways as the system iconv and Python convert it, whole and fed one byte
// at a time with small output rooms.
TEST(jisx0213, prose_both_ways_whole_and_a_byte_at_a_time) {
  const std::string text =
      qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/ja.txt") + combining_text();
  ASSERT_GT(text.size(), 1000u);
  int peers = 0;
  for (const char* module : {"euc-jisx0213", "shift_jisx0213", "shift_jis_2004", "euc-jis-2004"}) {
    SCOPED_TRACE(module);
    const std::string bytes = convert(module, "utf-8", text);
    ASSERT_FALSE(bytes.empty());
    system_iconv::result to, from;
    if (module == std::string("shift_jis_2004") || module == std::string("euc-jis-2004")) {
      const char* codec =
          module == std::string("shift_jis_2004") ? "shift_jis_2004" : "euc_jis_2004";
      to = system_iconv::python_codec(codec, false, text);
      from = system_iconv::python_codec(codec, true, bytes);
    } else {
      to = system_iconv::convert("iconv", "UTF-8", module, text);
      from = system_iconv::convert("iconv", module, "UTF-8", bytes);
    }
    if (to.ran && from.ran) {
      ++peers;
      EXPECT_EQ(show(to.out), show(bytes)) << "written differently";
      EXPECT_TRUE(from.ok && from.out == text) << "our bytes read differently";
    }
    EXPECT_EQ(convert("utf-8", module, bytes), text);
    std::vector<size_t> every;
    for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    for (size_t room : {4, 5, 7}) {
      qel_iconv_t cd = qel_iconv_open("utf-8", module);
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
      EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == text) << "room " << room;
      qel_iconv_close(cd);
    }
  }
  if (peers == 0) GTEST_SKIP() << "neither the system iconv nor python3 is here";
}

}  // namespace
