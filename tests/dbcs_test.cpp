// SPDX-License-Identifier: MIT
// The double-byte schemes that are the system iconv's tables (cp936, cp950, johab,
// big5-hkscs) against their named source, the C library's iconv(3) under each of the
// system's names of the table: every single byte and every lead byte with every byte after
// it read, every BMP value and every value of planes 2 and 3 written, through the converter;
// against Python's codec of the name with the departures of tests/tables/NAME-python.tsv,
// code by code; prose both ways; and the error and encoder cases replayed at every split
// and room. The generator reads the charmaps; these read iconv(3) and Python.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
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

struct scheme_case {
  const char* module;
  std::vector<const char*> system_names;  // the system's names of this table
  std::vector<const char*> opens_here;    // those of them that open this module here
  const char* python;                     // Python's codec of the name
  const char* text;                       // prose in its script, tests/text/
};

const scheme_case cases[] = {
    {"cp936",
     {"CP936", "GBK", "MS936", "WINDOWS-936", "GB13000"},
     {"CP936", "MS936", "WINDOWS-936", "GB13000"},
     "cp936",
     "zh-hans.txt"},
    {"cp950",
     {"CP950", "BIG5", "BIG-FIVE", "CN-BIG5"},
     {"CP950", "BIG-FIVE", "CN-BIG5"},
     "cp950",
     "zh-hant.txt"},
    {"johab", {"JOHAB", "MSCP1361", "CP1361"}, {"JOHAB", "MSCP1361", "CP1361"}, "johab", "ko.txt"},
    {"big5-hkscs",
     {"BIG5-HKSCS", "BIG5HKSCS"},
     {"BIG5-HKSCS", "BIG5HKSCS"},
     "big5hkscs",
     "zh-hant.txt"},
    // Python's table, which no system name means.
    {"big5-hkscs-2004", {}, {}, "big5hkscs", "zh-hant.txt"},
};

// What a reader gives for one input alone: its values ("U+4E00", "U+00CA,U+0304"), "-" when
// it is no character, "cut" when it ends inside one.
using reading = std::map<std::string, std::string>;
// What a writer gives for a value alone: its bytes, or "-".
using writing = std::map<uint32_t, std::string>;

std::string show_values(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t u : v) s += (s.empty() ? "" : ",") + show_ucs(u);
  return s;
}

// Bytes as hex digits alone, as the data files write them: "8862".
std::string plain_hex(const std::string& b) {
  std::string s;
  for (unsigned char ch : b) s += "0123456789ABCDEF"[ch >> 4], s += "0123456789ABCDEF"[ch & 15];
  return s;
}

std::vector<uint32_t> utf32le_values(const std::string& b) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    v.push_back(uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 |
                uint32_t(uint8_t(b[i + 2])) << 16 | uint32_t(uint8_t(b[i + 3])) << 24);
  return v;
}

std::vector<uint32_t> values() {
  std::vector<uint32_t> v;
  for (uint32_t u = 0; u < 0x10000; ++u)
    if ((u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF) v.push_back(u);
  for (uint32_t u = 0x20000; u < 0x40000; ++u) v.push_back(u);
  return v;
}

// One conversion of a short input through an iconv-like call, reset before: the output and
// the errno of a failure (0 when it went through, flush included).
template <class Conv>
std::pair<std::string, int> once(Conv conv, void* cd, const std::string& in) {
  conv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string copy = in;
  char out[32];
  char *ip = copy.data(), *op = out;
  size_t il = copy.size(), ol = sizeof out;
  int err = 0;
  if (conv(cd, &ip, &il, &op, &ol) == size_t(-1))
    err = errno;
  else if (conv(cd, nullptr, nullptr, &op, &ol) == size_t(-1))
    err = errno;
  return {std::string(out, op), err};
}

std::string as_reading(const std::pair<std::string, int>& r) {
  if (r.second == EINVAL && r.first.empty()) return "cut";
  if (r.second != 0 || r.first.empty()) return "-";
  return show_values(utf32le_values(r.first));
}

std::string as_writing(const std::pair<std::string, int>& r) {
  return r.second != 0 || r.first.empty() ? "-" : plain_hex(r.first);
}

// The inputs: every byte alone, and every byte the module waits after (a lead) with every
// byte after it; a lead the other side has and the module lacks shows as that byte alone.
struct iconv_pair {
  void* dec;
  void* enc;
};

template <class Open, class Conv, class Close>
std::pair<reading, writing> dump(Open open, Conv conv, Close close, const char* name,
                                 const std::vector<std::string>& inputs) {
  std::pair<reading, writing> d;
  void* dec = open("UTF-32LE", name);
  void* enc = open(name, "UTF-32LE");
  const void* bad = reinterpret_cast<void*>(-1);
  if (dec != bad && enc != bad) {
    for (const std::string& in : inputs) d.first[in] = as_reading(once(conv, dec, in));
    for (uint32_t u : values()) {
      const std::string in = encode_text("utf-32le", {u});
      d.second[u] = as_writing(once(conv, enc, in));
    }
  }
  if (dec != bad) close(dec);
  if (enc != bad) close(enc);
  return d;
}

const qel::test::libc_iconv& libc() {
  static const qel::test::libc_iconv l;
  return l;
}

std::pair<reading, writing> system_dump(const char* name, const std::vector<std::string>& in) {
  return dump(libc().open, libc().conv, libc().close, name, in);
}

std::pair<reading, writing> our_dump(const char* name, const std::vector<std::string>& in) {
  auto open = [](const char* to, const char* from) {
    return reinterpret_cast<void*>(qel_iconv_open(to, from));
  };
  auto conv = [](void* cd, char** ip, size_t* il, char** op, size_t* ol) {
    return qel_iconv(reinterpret_cast<qel_iconv_t>(cd), ip, il, op, ol);
  };
  auto close = [](void* cd) { return qel_iconv_close(reinterpret_cast<qel_iconv_t>(cd)); };
  return dump(open, conv, close, name, in);
}

std::vector<std::string> inputs_of(const char* module) {
  std::vector<std::string> singles;
  for (unsigned a = 0; a < 256; ++a) singles.emplace_back(1, char(a));
  reading alone = our_dump(module, singles).first;
  std::vector<std::string> v = singles;
  for (unsigned a = 0; a < 256; ++a)
    if (alone[std::string(1, char(a))] == "cut")
      for (unsigned b = 0; b < 256; ++b) v.push_back({char(a), char(b)});
  return v;
}

template <class Map>
std::string compare(const Map& ours, const Map& theirs, const char* what) {
  std::string out;
  int n = 0;
  for (const auto& [k, v] : theirs) {
    auto it = ours.find(k);
    const std::string mine = it == ours.end() ? "?" : it->second;
    if (mine == v) continue;
    if (n++ < 12) {
      if constexpr (std::is_same_v<Map, reading>)
        out += std::string(what) + "\t" + plain_hex(k) + "\t" + mine + "\t" + v + "\n";
      else
        out += std::string(what) + "\t" + show_ucs(k) + "\t" + mine + "\t" + v + "\n";
    }
  }
  if (n > 12) out += std::to_string(n) + " in all\n";
  return out;
}

struct dumps {
  std::vector<std::string> inputs;
  std::pair<reading, writing> ours;
};

const dumps& ours_of(const scheme_case& c) {
  static std::map<std::string, dumps> cache;
  auto it = cache.find(c.module);
  if (it != cache.end()) return it->second;
  dumps d;
  d.inputs = inputs_of(c.module);
  d.ours = our_dump(c.module, d.inputs);
  return cache[c.module] = std::move(d);
}

class dbcs : public testing::TestWithParam<scheme_case> {};

bool system_has(const scheme_case& c) {
  if (c.system_names.empty()) return false;
  void* cd = libc().open(c.system_names[0], "UTF-32LE");
  if (cd == reinterpret_cast<void*>(-1)) return false;
  libc().close(cd);
  return true;
}

TEST_P(dbcs, reads_and_writes_every_code_as_the_system_iconv_under_each_of_its_names) {
  const scheme_case& c = GetParam();
  if (c.system_names.empty()) GTEST_SKIP() << "no system name means " << c.module;
  if (!system_has(c)) GTEST_SKIP() << "the C library's iconv has no " << c.system_names[0];
  const dumps& d = ours_of(c);
  ASSERT_FALSE(d.ours.first.empty()) << c.module << " does not open";
  for (const char* name : c.system_names) {
    SCOPED_TRACE(name);
    auto sys = system_dump(name, d.inputs);
    EXPECT_EQ(compare(d.ours.first, sys.first, "decode"), "") << "read differently";
    EXPECT_EQ(compare(d.ours.second, sys.second, "encode"), "") << "written differently";
  }
  for (const char* name : c.opens_here) {
    scheme s(name);
    ASSERT_TRUE(s) << name << " does not open";
    EXPECT_STREQ(qel_iconv_ces_names(s.get())[0], c.module) << name;
  }
}

// Python's codec over the same inputs and values, one line each ("r HEX VALUES" and
// "w VALUE HEX"), in the forms above.
std::pair<reading, writing> python_dump(const char* codec, const std::vector<std::string>& in) {
  std::pair<reading, writing> d;
  const std::string dir = qel::test::temp_folder("dbcs-python");
  std::string list;
  for (const std::string& i : in) list += plain_hex(i) + "\n";
  qel::test::write_file(dir + "/inputs", list);
  const std::string script =
      "import codecs, sys\n"
      "name = sys.argv[1]\n"
      "out = []\n"
      "for line in open(sys.argv[2]):\n"
      "    i = bytes.fromhex(line)\n"
      "    try:\n"
      "        s = i.decode(name)\n"
      "        v = ','.join('U+%04X' % ord(c) for c in s) or '-'\n"
      "    except UnicodeDecodeError:\n"
      "        waits = len(i) == 1 and codecs.getincrementaldecoder(name)().decode(i) == ''\n"
      "        v = 'cut' if waits else '-'\n"
      "    out.append('r %s %s' % (i.hex(), v))\n"
      "for u in [*range(0xD800), *range(0xE000, 0xFFFE), *range(0x20000, 0x40000)]:\n"
      "    try:\n"
      "        b = chr(u).encode(name)\n"
      "        out.append('w %X %s' % (u, b.hex().upper() or '-'))\n"
      "    except UnicodeEncodeError:\n"
      "        out.append('w %X -' % u)\n"
      "sys.stdout.write('\\n'.join(out) + '\\n')\n";
  qel::test::write_file(dir + "/dump.py", script);
  FILE* p = popen(("python3 " + dir + "/dump.py " + codec + " " + dir + "/inputs").c_str(), "r");
  std::string text;
  if (p) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (pclose(p) != 0) text.clear();
  }
  std::istringstream lines(text);
  for (std::string kind, a, b; lines >> kind >> a >> b;) {
    if (kind == "r") {
      d.first[hex(a)] = b;
    } else {
      d.second[uint32_t(std::stoul(a, nullptr, 16))] = b;
    }
  }
  return d;
}

// The rows of tests/tables/NAME-python.tsv: what we give and what Python gives, by input or
// by value.
struct departures {
  reading read_ours, read_python;
  writing written_ours, written_python;
};

departures read_departures(const char* module) {
  departures d;
  std::ifstream f(std::string(QEL_SOURCE_DIR "/tests/tables/") + module + "-python.tsv");
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 4) {
      ADD_FAILURE() << "not four cells: " << line;
      continue;
    }
    if (cells[0] == "decode") {
      d.read_ours[hex(cells[1])] = cells[2];
      d.read_python[hex(cells[1])] = cells[3];
    } else {
      const uint32_t u = uint32_t(std::stoul(cells[1].substr(2), nullptr, 16));
      d.written_ours[u] = cells[2];
      d.written_python[u] = cells[3];
    }
  }
  return d;
}

TEST_P(dbcs, departs_from_python_exactly_where_the_data_file_says) {
  const scheme_case& c = GetParam();
  const departures dep = read_departures(c.module);
  ASSERT_FALSE(dep.read_ours.empty() && dep.written_ours.empty()) << "no rows";
  const dumps& d = ours_of(c);
  // The rows' own column holds here.
  for (const auto& [in, v] : dep.read_ours) EXPECT_EQ(d.ours.first.at(in), v) << plain_hex(in);
  for (const auto& [u, b] : dep.written_ours) EXPECT_EQ(d.ours.second.at(u), b) << show_ucs(u);
  if (!system_iconv::have("python3")) GTEST_SKIP() << "python3 is not installed";
  auto py = python_dump(c.python, d.inputs);
  ASSERT_FALSE(py.first.empty()) << "python3 did not run the dump of its " << c.python;
  // Ours with Python's value at the listed codes is Python, code by code.
  reading read = d.ours.first;
  for (const auto& [in, v] : dep.read_python) read[in] = v;
  writing written = d.ours.second;
  for (const auto& [u, b] : dep.written_python) written[u] = b;
  EXPECT_EQ(compare(read, py.first, "decode"), "");
  EXPECT_EQ(compare(written, py.second, "encode"), "");
}

// Where two long texts part, shown briefly; "" when they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < 8 ? 0 : i - 8;
  return "at byte " + std::to_string(i) + ": " + show(a.substr(from, 24)) + " against " +
         show(b.substr(from, 24));
}

// The regular characters through the converter's inline steps: every pair read alone above
// (the system's or Python's reading, by the tests above), an ASCII byte after each, in one
// text; every value written alone in one text.
TEST_P(dbcs, the_converter_reads_and_writes_whole_texts_as_each_code_alone) {
  const scheme_case& c = GetParam();
  const dumps& d = ours_of(c);
  std::string pairs, written_bytes;
  std::vector<uint32_t> read_values, written;
  for (const auto& [in, v] : d.ours.first) {
    if (in.size() != 2 || v == "-" || v == "cut" || v.find(',') != std::string::npos) continue;
    pairs += in, pairs += char('A' + pairs.size() % 26);  // letters: johab's 0x5C is no ASCII
    read_values.push_back(uint32_t(std::stoul(v.substr(2), nullptr, 16)));
    read_values.push_back(uint32_t(uint8_t(pairs.back())));
  }
  for (const auto& [u, b] : d.ours.second) {
    if (b == "-") continue;
    written.push_back(u);
    written_bytes += hex(b);  // hex() reads the digits alone too
  }
  ASSERT_GT(read_values.size(), 20000u);
  EXPECT_EQ(
      first_difference(convert("utf-32le", c.module, pairs), encode_text("utf-32le", read_values)),
      "");
  EXPECT_EQ(first_difference(convert(c.module, "utf-32le", encode_text("utf-32le", written)),
                             written_bytes),
            "");
}

// Prose in the scheme's script both ways as the system iconv and Python convert it, whole,
// and fed one byte at a time with small output rooms.
TEST_P(dbcs, prose_both_ways_whole_and_a_byte_at_a_time) {
  const scheme_case& c = GetParam();
  std::string text = qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/" + c.text);
  if (std::string(c.module).starts_with("big5-hkscs"))  // HKSCS ideographs, plane 2, the pairs
    text +=
        "\xE4\xBD\xA2\xE5\x86\xA7\xE6\x81\xB0\xF0\xA3\x87\x89 \xC3\x8A\xCC\x84\xC3\xAA\xCC\x8C"
        "\xC3\x8A\xC3\xAA\n";
  ASSERT_GT(text.size(), 500u);
  const std::string bytes = convert(c.module, "utf-8", text);
  ASSERT_FALSE(bytes.empty());
  int peers = 0;
  for (const char* tool : {"iconv", "python"}) {
    SCOPED_TRACE(tool);
    system_iconv::result to, from;
    if (tool == std::string("iconv")) {
      if (c.system_names.empty()) continue;
      to = system_iconv::convert("iconv", "UTF-8", c.system_names[0], text);
      from = system_iconv::convert("iconv", c.system_names[0], "UTF-8", bytes);
    } else {
      to = system_iconv::python_codec(c.python, false, text);
      from = system_iconv::python_codec(c.python, true, bytes);
    }
    if (!to.ran || !from.ran) continue;
    ++peers;
    EXPECT_EQ(show(to.out), show(bytes)) << "written differently";
    EXPECT_TRUE(from.ok && from.out == text) << "our bytes read differently";
  }
  EXPECT_EQ(convert("utf-8", c.module, bytes), text);
  std::vector<size_t> every;
  for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  for (size_t room : {4, 5, 7}) {
    qel_iconv_t cd = qel_iconv_open("utf-8", c.module);
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == text) << "room " << room;
    qel_iconv_close(cd);
  }
  std::vector<size_t> each;
  for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
  // big5-hkscs writes a held letter with the code after it: four bytes at most.
  const bool holds = std::string(c.module).starts_with("big5-hkscs");
  for (size_t room : {holds ? 4 : 2, holds ? 5 : 3}) {
    qel_iconv_t cd = qel_iconv_open(c.module, "utf-8");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, text, each, room) == bytes) << "room " << room;
    qel_iconv_close(cd);
  }
  if (peers == 0) GTEST_SKIP() << "neither the system iconv nor python3 is here";
}

// ICU's windows-936-2000 and windows-950-2000 are Windows' own tables, which cp936 and cp950
// equal but for the user-defined areas (read as private use there) and 0xFF: every other
// pair reads alike, and every value cp936 and cp950 write is written alike.
TEST(dbcs_icu, cp936_and_cp950_are_windows_tables_without_the_user_defined_areas) {
  const struct {
    const char *module, *icu;
    std::map<uint32_t, std::string> writes;  // values ICU writes by another of their codes
  } pages[] = {
      {"cp936", "windows-936-2000", {}},
      // The box drawing Big5 has twice: the system writes the first code, Windows the second.
      {"cp950",
       "windows-950-2000",
       {{0x2550, "F9F9"}, {0x255E, "F9E9"}, {0x2561, "F9EB"}, {0x256A, "F9EA"}}},
  };
  if (!system_iconv::have("uconv")) GTEST_SKIP() << "uconv is not installed";
  for (const auto& page : pages) {
    SCOPED_TRACE(page.module);
    // Every byte from 0x80 alone and every pair with a lead from 0x81 and a trail from 0x40,
    // a line each.
    std::vector<std::string> units;
    for (unsigned a = 0x80; a < 0x100; ++a) units.emplace_back(1, char(a));
    for (unsigned a = 0x81; a < 0xFF; ++a)
      for (unsigned b = 0x40; b < 0xFF; ++b) units.push_back({char(a), char(b)});
    std::string in;
    for (const std::string& u : units) in += u + "\n";
    const reading ours = our_dump(page.module, units).first;
    ASSERT_FALSE(ours.empty()) << page.module << " does not open";
    // uconv writes what it cannot read as %XNN and goes on (the helper's runs stop at it).
    const std::string dir = qel::test::temp_folder("dbcs-icu");
    qel::test::write_file(dir + "/in", in);
    std::string out;
    bool ran = false;
    if (FILE* p = popen(
            ("uconv -f " + std::string(page.icu) + " -t UTF-8 --callback escape-icu " + dir + "/in")
                .c_str(),
            "r")) {
      char buf[65536];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      ran = pclose(p) == 0;
    }
    ASSERT_TRUE(ran) << "uconv does not read " << page.icu;
    std::vector<std::string> lines;
    std::string line;
    for (char ch : out) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    ASSERT_EQ(lines.size(), units.size());
    int user_defined = 0;
    std::string odd;
    for (size_t i = 0; i < units.size(); ++i) {
      const bool refused = lines[i].find("%X") != std::string::npos;
      const std::vector<uint32_t> cps = system_iconv::utf8_chars(lines[i]);
      const std::string theirs = refused || cps.empty() ? "-" : show_values(cps);
      const std::string& mine = ours.at(units[i]);
      if (mine == theirs || (mine == "cut" && theirs == "-")) continue;  // a lead before "\n"
      if (mine == "-" && cps.size() == 1 && cps[0] >= 0xE000 && cps[0] <= 0xF8FF) {
        ++user_defined;
        continue;
      }
      if (odd.size() < 400)
        odd += plain_hex(units[i]) + ": ours " + mine + ", ICU " + theirs + "\n";
    }
    EXPECT_EQ(odd, "");
    EXPECT_GT(user_defined, 2000) << "the user-defined areas";
    std::string text, written;
    for (const auto& [u, b] :
         ours_of(cases[page.module == std::string("cp936") ? 0 : 1]).ours.second) {
      if (b == "-" || u == '\n') continue;
      auto w = page.writes.find(u);
      text += encode_text("utf-8", {u}) + "\n";
      written += hex(w == page.writes.end() ? b : w->second) + "\n";
    }
    auto back = system_iconv::convert("uconv", "UTF-8", page.icu, text);
    EXPECT_EQ(first_difference(back.out, written), "");
  }
}

INSTANTIATE_TEST_SUITE_P(schemes, dbcs, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<scheme_case>& i) {
                           std::string n = i.param.module;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// The decoders' own cases, replayed at every split: the single bytes each table has beyond
// ASCII, a lead at the end, a lead before a byte that is no trail (an ASCII one is read
// again), pairs without a value, and big5-hkscs's pairs of two values.
TEST(dbcs_rows, the_decoders_read_their_rows_at_every_split) {
  replay_decode("cp936", hex("80 FF 41 81"), {{0x20AC, 1}, {bad, 1}, {0x41, 1}, {cut, 0}});
  replay_decode("cp936", hex("81 39 81 7F 81 FF A2 E3 A1 A1"),
                {{bad, 1}, {0x39, 1}, {bad, 1}, {0x7F, 1}, {bad, 2}, {bad, 2}, {0x3000, 2}});
  replay_decode("cp950", hex("80 A3 E1 C6 A1 F9 F9 A2 CC F9 FE 81 40"),
                {{0x80, 1},
                 {0x20AC, 2},
                 {0xF6B1, 2},
                 {0x2550, 2},
                 {0x5341, 2},
                 {0x2593, 2},
                 {bad, 1},
                 {0x40, 1}});
  replay_decode("johab", hex("5C 88 61 D9 31 84 31 D4 41 F9 FE"),
                {{0x20A9, 1},
                 {0xAC00, 2},
                 {0x3000, 2},
                 {bad, 1},
                 {0x31, 1},
                 {bad, 1},
                 {0x41, 1},
                 {0x8A70, 2}});
  replay_decode(
      "big5-hkscs", hex("88 62 88 66 87 40 A1 5A 80 88"),
      {{0xCA, 0}, {0x304, 2}, {0xCA, 2}, {0x43F0, 2}, {bad, 1}, {0x5A, 1}, {0x80, 1}, {cut, 0}});
}

// The encoders' rules: the values each writes by a single byte, by the pointer Big5 text in
// use has when the table has two, and the values the system refuses.
TEST(dbcs_rows, the_encoders_write_their_rows_at_every_room) {
  replay_encode("cp936", {put(0x20AC, hex("80")), put(0x3000, hex("A1 A1")), reject(0x80),
                          reject(0xE5E5), reject(0x1E3F), reject(0x10000), flush()});
  replay_encode("cp950", {put(0x80, hex("80")), put(0x20AC, hex("A3 E1")),
                          put(0x5341, hex("A4 51")), put(0x2550, hex("A2 A4")),
                          put(0xF6B1, hex("C6 A1")), reject(0x30FE), reject(0xFFFD), flush()});
  replay_encode("johab", {put(0x20A9, hex("5C")), put(0x5D, hex("5D")), put(0xAC00, hex("88 61")),
                          reject(0x5C), flush()});
  replay_encode("big5-hkscs", {put(0x43F0, hex("87 40")), put(0x2550, hex("F9 F9")),
                               put(0x80, hex("80")), reject(0x2574), reject(0x304), flush()});
  // A letter that begins a pair is held until the next value or the end says which code it
  // is.
  replay_encode("big5-hkscs",
                {put(0xCA, ""), put(0x304, hex("88 62")), put(0xCA, ""), put(0xCA, hex("88 66")),
                 put(0x30C, hex("88 64")), put(0xEA, ""), put(0x41, hex("88 A7 41")), put(0xEA, ""),
                 flush(hex("88 A7")), flush()});
}

// A value the writer cannot write after a held letter: the letter goes out before the stop,
// as the system's converter writes it, then what stands for the value where one is asked for;
// a pair across two calls joins.
TEST(dbcs_rows, a_held_letter_goes_out_before_a_value_that_cannot_be_written) {
  const std::string text = "\xC3\x8A\xF0\x9F\x98\x80\xC3\xAA";  // Ê, U+1F600, ê
  qel_iconv_t cd = qel_iconv_open("big5-hkscs", "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string in = text;
  char out[32];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(il, 6u) << "stops at U+1F600";
  EXPECT_EQ(show(std::string(out, op)), show(hex("88 66")));
  qel_iconv_close(cd);
  const std::string dir = qel::test::temp_folder("hkscs-held");
  qel::test::write_file(dir + "/in.txt", text);
  auto r = qel::test::run_in(dir, "qeliconv -f utf-8 -t big5-hkscs -c in.txt");
  EXPECT_EQ(show(r.out), show(hex("88 66 88 A7")));
  r = qel::test::run_in(dir, "qeliconv -f utf-8 -t big5-hkscs --replace=? in.txt");
  EXPECT_EQ(show(r.out), show(hex("88 66 3F 88 A7")));
  if (system_iconv::have("iconv")) {
    auto sys = system_iconv::convert("iconv", "UTF-8", "BIG5-HKSCS", text);
    EXPECT_EQ(show(sys.out), show(hex("88 66"))) << "the system writes the letter before it stops";
  }
  // Ê in one call, U+0304 in the next: one pair.
  cd = qel_iconv_open("big5-hkscs", "utf-8");
  std::string a = "\xC3\x8A", b = "\xCC\x84";
  op = out, ol = sizeof out;
  ip = a.data(), il = a.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(op, out) << "the letter waits";
  ip = b.data(), il = b.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(show(std::string(out, op)), show(hex("88 62")));
  qel_iconv_close(cd);
}

}  // namespace
