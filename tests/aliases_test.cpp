// SPDX-License-Identifier: MIT
// The alias table: every name opens its module, no name is taken twice, `-l` shows them, and
// each name means what the system's converters mean by it, code for code in both directions;
// and every name of the system's `iconv -l` opens the system's table or is refused.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/libc_iconv.hpp"
#include "system_names.hpp"

namespace {

struct alias_entry {
  const char* name;
  const char* module;
  const char* differs = nullptr;
};
constexpr alias_entry alias_table[] = {
#include "aliases.inc"
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The module a name opens, by the first entry of its names list ("" if it does not open).
std::string opened_module(const std::string& name) {
  ces_instance* ces = nullptr;
  if (qel_iconv_ces_open(name.c_str(), &ces) != 0) return "";
  const char* const* names = qel_iconv_ces_names(ces);
  std::string first = names && names[0] ? names[0] : "?";
  qel_iconv_ces_close(ces);
  return lower(first);
}

std::map<std::string, std::vector<std::string>> listing() {
  std::map<std::string, std::vector<std::string>> out;
  qel_iconv_list(
      [](const char* name, const char* const* aliases, void* arg) {
        auto& m = *static_cast<std::map<std::string, std::vector<std::string>>*>(arg);
        auto& v = m[name];
        for (const char* const* a = aliases; *a; ++a) v.push_back(*a);
      },
      &out);
  return out;
}

TEST(aliases, every_alias_opens_its_module_in_any_case) {
  for (const alias_entry& e : alias_table) {
    for (const std::string& n : {std::string(e.name), lower(e.name), upper(e.name)})
      EXPECT_EQ(opened_module(n), e.module) << n;
  }
}

TEST(aliases, no_alias_names_two_modules_or_shadows_another_name) {
  auto list = listing();
  std::map<std::string, std::string> taken;  // module names and the schemes' names lists
  for (const auto& [module, others] : list) {
    taken[lower(module)] = module;
    ces_instance* ces = nullptr;
    ASSERT_EQ(qel_iconv_ces_open(module.c_str(), &ces), 0) << module;
    for (const char* const* n = qel_iconv_ces_names(ces); n && *n; ++n) taken[lower(*n)] = module;
    qel_iconv_ces_close(ces);
  }
  std::map<std::string, std::string> seen;
  for (const alias_entry& e : alias_table) {
    std::string low = lower(e.name);
    EXPECT_TRUE(list.count(e.module)) << e.name << ": no module " << e.module;
    EXPECT_FALSE(taken.count(low)) << e.name << " is already a name of " << taken[low];
    auto [it, fresh] = seen.emplace(low, e.module);
    EXPECT_TRUE(fresh) << e.name << " is listed twice (" << it->second << ", " << e.module << ")";
  }
}

TEST(aliases, the_listing_shows_each_alias_beside_its_module) {
  auto list = listing();
  for (const alias_entry& e : alias_table) {
    const auto& others = list[e.module];
    EXPECT_NE(std::find(others.begin(), others.end(), std::string(e.name)), others.end())
        << e.name << " not listed with " << e.module;
  }
}

// Python's codecs as a converter: FROM TO ERRORS FILE, the output on standard output.
constexpr const char* python_convert =
    "import sys; f, t, e, p = sys.argv[1:]; "
    "sys.stdout.buffer.write(open(p, \"rb\").read().decode(f, e).encode(t, e))";

// The system's converters, run over bytes. `skip` drops what cannot be converted (-c).
struct oracle {
  std::string tool;  // "iconv", "uconv" or "python"; empty when none knows the name
  std::string ucs;   // its name for big-endian UTF-32 without a mark

  std::string run(const std::string& from, const std::string& to, const std::string& in, bool skip,
                  bool* ok = nullptr) const {
    char path[] = "/tmp/qel-alias-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    bool written = write(fd, in.data(), in.size()) == ssize_t(in.size());
    close(fd);
    std::string out;
    if (written) {
      std::string cmd =
          tool == "iconv"
              ? "iconv " + std::string(skip ? "-c " : "") + "-f '" + from + "' -t '" + to + "'"
          : tool == "uconv" ? "uconv --callback " + std::string(skip ? "skip" : "stop") + " -f '" +
                                  from + "' -t '" + to + "'"
                            : "python3 -c '" + std::string(python_convert) + "' '" + from + "' '" +
                                  to + "' " + (skip ? "ignore" : "strict");
      cmd += std::string(" ") + path + " 2>/dev/null";
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        int st = pclose(p);
        if (ok) *ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      }
    }
    unlink(path);
    return out;
  }
};

bool knows(const std::string& tool, const std::string& name) {
  std::string cmd =
      tool == "python"
          ? "python3 -c 'import codecs, sys; codecs.lookup(sys.argv[1])' '" + name + "'"
          : tool + " -f '" + name + "' -t UTF-8 </dev/null";
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The system iconv decides where it knows the name; ICU's uconv only where iconv does not,
// and Python's codecs (for their own names) where neither does.
oracle oracle_for(const std::string& name) {
  if (knows("iconv", name)) return {"iconv", "UCS-4BE"};
  if (knows("uconv", name)) return {"uconv", "UTF-32BE"};
  if (knows("python", name)) return {"python", "utf-32-be"};
  return {};
}

// Why an alias test checked nothing: the alias table's names of `module` that no oracle knows.
std::string nothing_checked(const std::string& module, const std::vector<std::string>& unknown) {
  if (unknown.empty()) return "the alias table gives " + module + " no names to check";
  std::string why =
      "no oracle (iconv, uconv, Python) knows the alias table's names of " + module + ":";
  for (const std::string& n : unknown) why += " " + n;
  return why;
}

std::string be32(uint32_t u) {
  return {char(u >> 24), char(u >> 16 & 0xFF), char(u >> 8 & 0xFF), char(u & 0xFF)};
}

// A table set as this library reads and writes it, one code at a time.
struct table {
  std::map<unsigned, uint32_t> to;    // code -> value
  std::map<uint32_t, unsigned> from;  // value -> code, one-way entries included
  std::vector<unsigned> unmapped;     // the byte values that read as nothing
  std::vector<uint32_t> lacked;       // the BMP values it cannot write
};

bool read_table(const std::string& module, table& t) {
  ces_instance* ces = nullptr;
  if (qel_iconv_ces_open(module.c_str(), &ces) != 0) return false;
  int bits = qel_iconv_ces_bits(ces);
  if (bits != 7 && bits != 8 || qel_iconv_ces_width(ces) > 1) {
    qel_iconv_ces_close(ces);
    return false;
  }
  for (unsigned c = 0; c < 256; ++c) {
    unsigned char b = static_cast<unsigned char>(c);
    const unsigned char* p = &b;
    uint32_t left = 1;
    uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
    if (left == 0 && u < 0xFFFE)
      t.to[c] = u;
    else
      t.unmapped.push_back(c);
  }
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if ((u >= 0xD800 && u < 0xE000) || u >= 0xFFFE) continue;
    unsigned char buf[4];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    if (qel_iconv_ces_encode(ces, u, &o, &room) == 1 && o == buf + 1)
      t.from[u] = buf[0];
    else
      t.lacked.push_back(u);
  }
  qel_iconv_ces_close(ces);
  return true;
}

std::vector<std::string> table_set_modules() {
  std::set<std::string> out;
  for (const alias_entry& e : alias_table) {
    ces_instance* ces = nullptr;
    if (qel_iconv_ces_open(e.module, &ces) != 0) continue;
    if (qel_iconv_ces_width(ces) <= 1 && qel_iconv_ces_bits(ces) <= 8 &&
        std::string(qel_iconv_ces_names(ces)[0]) == e.module && ces->module->name)
      out.insert(e.module);
    qel_iconv_ces_close(ces);
  }
  return {out.begin(), out.end()};
}

// The names of host/aliases.inc that open a module their other owners' table differs from
// (the entries with a third field), by module: the codes that differ, which the comparison
// leaves out and which must still differ, the values both read alike that the system
// writes to another code, and whether the other owner writes none of the module's one-way
// values (those it writes to a code that reads as another); or, with none of these, why no
// code comparison says anything (the names are then only opened). Each such alias must be
// here, and only those.
struct difference {
  const char* module;
  std::vector<unsigned> codes;
  const char* whole = nullptr;
  std::vector<uint32_t> written = {};
  bool no_one_way = false;
};
const std::vector<difference>& differences() {
  static const std::vector<difference> d = {
      {"cp1046", {}, nullptr, {0xFEB1, 0xFEB5, 0xFEB9, 0xFEBD}},
      // IBM's pages under ICU's names: ICU writes none of the system's one-way values.
      {.module = "cp901", .no_one_way = true},
      {.module = "cp902", .no_one_way = true},
      {.module = "cp922", .no_one_way = true},
      {.module = "cp1097", .no_one_way = true},
      {.module = "cp1122", .no_one_way = true},
      {.module = "cp1153", .no_one_way = true},
      {.module = "cp1157", .no_one_way = true},
      {.module = "cp1164", .no_one_way = true},
      {.module = "cp4909", .no_one_way = true},
      {.module = "cp4971", .no_one_way = true},
      {.module = "cp16804", .no_one_way = true},
      {"mac-roman", {0xC6, 0xF0}},
      {"iso-ir-8-1", {0x40, 0x60}},  // the private-use values of the system's own
      {"iso-ir-9-1", {0x40, 0x60}},
      {"iso-ir-150", {0x7E}},
      {"iso-ir-55-iconv", {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}},
      {"iso-ir-155-iconv", {0xCB}},
      {"mac-iceland-iconv", {0xF0}},
      {"cp868-iconv", {0x90}},
      // The standard EBCDIC controls where the system reads C0 controls and nothing.
      {"ebcdic-is-friss", {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x14, 0x15, 0x16, 0x17, 0x1A,
                           0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A,
                           0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                           0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0xFF}},
      {"macintosh-iconv", {0xF0}},  // the system's MACINTOSH, which names the catalogue's macintosh
      {"windows-1255", {}, "the system's composes, as windows-1255-iconv; ICU reads C1 controls"},
      {"windows-1258", {}, "the system's composes, as windows-1258-iconv; ICU reads C1"},
      {"windows-1256", {}, "the system writes the Arabic-Indic digits as ASCII digits"},
      {"windows-1250", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"windows-1251", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"windows-1252", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"windows-1253", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"windows-1254", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"windows-1257", {}, "ICU reads the codes Windows leaves unassigned as C1 controls"},
      {"cp858", {}, "ICU, the only oracle that knows the IANA names, trades 0x1A, 0x1C, 0x7F"},
  };
  return d;
}
const difference* difference_of(const std::string& module) {
  for (const difference& d : differences())
    if (module == d.module) return &d;
  if (module.rfind("cp114", 0) == 0) {  // cp1140..cp1149 under the IANA names
    static const difference icu{"cp114x",
                                {},
                                "ICU, the only oracle that knows the IANA "
                                "names, writes no U+203E"};
    return &icu;
  }
  return nullptr;
}

TEST(aliases, the_table_sets_differing_from_their_other_owners_are_listed_here) {
  const std::vector<std::string> tables = table_set_modules();
  for (const alias_entry& e : alias_table)
    if (e.differs && std::find(tables.begin(), tables.end(), e.module) != tables.end())
      EXPECT_NE(difference_of(e.module), nullptr) << e.name;
}

class table_aliases : public testing::TestWithParam<std::string> {};

// Every code read, every value written, and nothing more on either side: the system must
// drop all our unmapped codes and all the values we cannot write. A name with documented
// differences is compared without the codes listed for it, which must still differ.
TEST_P(table_aliases, agree_with_the_system_code_for_code) {
  const std::string module = GetParam();
  table t;
  ASSERT_TRUE(read_table(module, t)) << module;
  const difference* listed = difference_of(module);

  int checked = 0;
  std::vector<std::string> unknown;
  for (const alias_entry& e : alias_table) {
    if (e.module != module) continue;
    oracle o = oracle_for(e.name);
    if (o.tool.empty()) {
      unknown.push_back(e.name);
      continue;
    }
    std::set<unsigned> skip;
    std::set<uint32_t> skip_values;
    if (e.differs) {
      ASSERT_NE(listed, nullptr) << e.name << ": its differences are not listed here";
      if (listed->whole) {
        std::printf("not compared (%s): %s\n", listed->whole, e.name);
        continue;
      }
      for (unsigned c : listed->codes) {
        std::string theirs = o.run(e.name, o.ucs, std::string(1, char(c)), true);
        std::string ours = t.to.count(c) ? be32(t.to[c]) : "";
        EXPECT_NE(theirs, ours) << e.name << ": code " << c << " is listed but does not differ";
        skip.insert(c);
        if (theirs.size() == 4)
          skip_values.insert(uint32_t(uint8_t(theirs[0])) << 24 | uint8_t(theirs[1]) << 16 |
                             uint8_t(theirs[2]) << 8 | uint8_t(theirs[3]));
        if (t.to.count(c)) skip_values.insert(t.to[c]);
      }
      for (uint32_t u : listed->written) {
        std::string theirs = o.run(o.ucs, e.name, be32(u), true);
        std::string ours = t.from.count(u) ? std::string(1, char(t.from[u])) : "";
        EXPECT_NE(theirs, ours) << e.name << ": U+" << std::hex << u
                                << " is listed but is written alike";
        skip_values.insert(u);
      }
      if (listed->no_one_way) {
        std::string one_way;
        for (auto [u, c] : t.from)
          if (!t.to.count(c) || t.to[c] != u) one_way += be32(u), skip_values.insert(u);
        EXPECT_FALSE(one_way.empty()) << e.name << ": the module writes nothing one way";
        EXPECT_EQ(o.run(o.ucs, e.name, one_way, true), "") << e.name << " writes one-way values";
      }
    }
    std::string codes, values, unmapped, from_values, from_codes, lacked;
    for (auto [c, u] : t.to)
      if (!skip.count(c)) codes += char(c), values += be32(u);
    for (unsigned c : t.unmapped)
      if (!skip.count(c)) unmapped += char(c);
    for (auto [u, c] : t.from)
      if (!skip_values.count(u) && !skip.count(c)) from_values += be32(u), from_codes += char(c);
    for (uint32_t u : t.lacked)
      if (!skip_values.count(u)) lacked += be32(u);
    ++checked;
    bool ok = false;
    EXPECT_EQ(o.run(e.name, o.ucs, codes, false, &ok), values) << e.name << " reads differently";
    EXPECT_TRUE(ok) << e.name;
    EXPECT_EQ(o.run(e.name, o.ucs, unmapped, true), "") << e.name << " reads codes we lack";
    EXPECT_EQ(o.run(o.ucs, e.name, from_values, false, &ok), from_codes)
        << e.name << " writes differently";
    EXPECT_TRUE(ok) << e.name;
    EXPECT_EQ(o.run(o.ucs, e.name, lacked, true), "") << e.name << " writes values we lack";
  }
  if (checked == 0) GTEST_SKIP() << nothing_checked(module, unknown);
  for (const std::string& n : unknown)
    std::printf("not checked (no oracle knows it): %s\n", n.c_str());
}

INSTANTIATE_TEST_SUITE_P(sets, table_aliases, testing::ValuesIn(table_set_modules()),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string s = i.param;
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

// Through the whole library: bytes in one named set to another.
std::string convert(const std::string& to, const std::string& from, const std::string& in,
                    bool skip) {
  qel_iconv_t cd = qel_iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) return "<cannot open>";
  std::string out(in.size() * 8 + 64, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t ileft = in.size();
  char* op = out.data();
  size_t oleft = out.size();
  unsigned flags = skip ? QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED : 0;
  qel_iconv_status st{};
  size_t r = qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, flags, &st);
  if (r != size_t(-1)) r = qel_iconv(cd, nullptr, nullptr, &op, &oleft);
  qel_iconv_close(cd);
  if (r == size_t(-1)) return "<error>";
  out.resize(out.size() - oleft);
  return out;
}

// UTF-32 text written by hand: from UTF-8.
std::string utf32(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t u = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) u = u << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += be32(u);
    i += size_t(n);
  }
  return out;
}

// The Unicode schemes: each side reads back what the other writes. The writers may differ
// where the scheme leaves a choice (where a UTF-7 run ends); the readers may not.
TEST(aliases, unicode_scheme_aliases_read_what_the_system_writes_and_back) {
  const std::string text = utf32(
      "Hi Mom -\xE2\x98\xBA-! caf\xC3\xA9 \xE2\x82\xAC 1+1=2 ~\\ \xE4\xB8\xAD\xE6\x96\x87 "
      "\xF0\x9F\x98\x80\n\xCE\xB1\xCE\xB2\xCE\xB3\x07\x1B\n");
  int checked = 0;
  for (const alias_entry& e : alias_table) {
    std::string m = e.module;
    if (m != "utf-8" && m.rfind("utf-16", 0) != 0 && m != "unicode-1-1-utf-7") continue;
    oracle o = oracle_for(e.name);
    if (o.tool.empty()) continue;
    ++checked;
    std::string ours = convert(e.name, "iso-10646-ucs-4", be32(0xFEFF) + text, false);
    bool ok = false;
    EXPECT_EQ(o.run(e.name, o.ucs, ours, false, &ok), text) << e.name << ": the system reads ours";
    std::string theirs = o.run(o.ucs, e.name, text, false, &ok);
    EXPECT_TRUE(ok) << e.name;
    std::string back = convert("iso-10646-ucs-4", e.name, theirs, false);
    EXPECT_EQ(back.substr(back.size() >= 4 ? 4 : 0), text) << e.name << ": we read the system's";
  }
  EXPECT_GT(checked, 0);
}

// EUC-CN, all of it: every two-byte code read and every BMP value written, dropping what
// either side lacks, give the same bytes.
TEST(aliases, gb2312_aliases_agree_with_the_system_on_every_code) {
  std::string codes;
  for (int c = 0; c < 0x80; ++c) codes += char(c);
  for (int a = 0xA1; a < 0xFF; ++a)
    for (int b = 0xA1; b < 0xFF; ++b) codes += char(a), codes += char(b);
  std::string bmp;
  for (uint32_t u = 1; u < 0x10000; ++u)
    if ((u < 0xD800 || u >= 0xE000) && u != 0xFEFF && u < 0xFFFE) bmp += be32(u);
  std::string read = convert("iso-10646-ucs-4", "gb2312", codes, true).substr(4);
  std::string written = convert("gb2312", "iso-10646-ucs-4", be32(0xFEFF) + bmp, true);
  int checked = 0;
  for (const alias_entry& e : alias_table) {
    if (std::string(e.module) != "gb2312") continue;
    oracle o = oracle_for(e.name);
    if (o.tool.empty()) continue;
    ++checked;
    EXPECT_TRUE(o.run(e.name, o.ucs, codes, true) == read) << e.name << " reads differently";
    EXPECT_TRUE(o.run(o.ucs, e.name, bmp, true) == written) << e.name << " writes differently";
  }
  if (checked == 0) GTEST_SKIP() << "no oracle knows the gb2312 aliases";
}

// The lead/trail-byte schemes, all of them: each byte alone; each lead with each byte after it,
// a line each, what cannot be read dropped; each value up to plane 2 written, a line each,
// what cannot be written dropped. The lines must be the same on both sides, so that a name
// is here only where the system reads and writes every code as the module does.
class leadtrail_aliases : public testing::TestWithParam<std::string> {};

// Pairs the system reads wrongly, left out of the comparison: the system's UHC (CP949) takes
// the unassigned 0xA2 0xE8 for the start of a longer character and writes NUL bytes for it.
bool system_fault(const std::string& module, int lead, int trail) {
  return module == "euc-kr" && lead == 0xA2 && trail == 0xE8;
}

TEST_P(leadtrail_aliases, agree_with_the_system_code_for_code) {
  const std::string module = GetParam();
  std::string pairs, values;
  for (int a = 0x81; a < 0x100; ++a)
    for (int b = 0x40; b < 0x100; ++b)
      if (!system_fault(module, a, b)) pairs += {char(a), char(b), '\n'};
  for (uint32_t u = 0x80; u < 0x30000; ++u)
    if ((u < 0xD800 || u >= 0xE000) && u != 0xFEFF && u != 0xFFFE && u != 0xFFFF)
      values += be32(u) + be32('\n');
  const std::string read = convert("iso-10646-ucs-4", module, pairs, true).substr(4);
  const std::string written = convert(module, "iso-10646-ucs-4", be32(0xFEFF) + values, true);
  std::vector<std::string> singles;
  for (int c = 0; c < 0x100; ++c)
    singles.push_back(convert("iso-10646-ucs-4", module, std::string(1, char(c)), false));
  int checked = 0;
  std::vector<std::string> unknown;
  for (const alias_entry& e : alias_table) {
    if (e.module != module) continue;
    if (e.differs) {  // host/aliases.inc lists the codes that differ
      std::printf("not compared (%s): %s\n", e.differs, e.name);
      continue;
    }
    oracle o = oracle_for(e.name);
    if (o.tool.empty()) {
      unknown.push_back(e.name);
      continue;
    }
    ++checked;
    EXPECT_TRUE(o.run(e.name, o.ucs, pairs, true) == read) << e.name << " reads pairs differently";
    EXPECT_TRUE(o.run(o.ucs, e.name, values, true) == written) << e.name << " writes differently";
    for (int c = 0; c < 0x100; ++c) {
      bool ok = false;
      std::string theirs = o.run(e.name, o.ucs, std::string(1, char(c)), false, &ok);
      std::string ours = singles[c] == "<error>" ? "<error>" : singles[c].substr(4);
      EXPECT_EQ(ok ? theirs : "<error>", ours) << e.name << " reads byte " << c << " differently";
    }
  }
  if (checked == 0) GTEST_SKIP() << nothing_checked(module, unknown);
}

INSTANTIATE_TEST_SUITE_P(schemes, leadtrail_aliases, testing::Values("shift_jis", "euc-kr", "big5"),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string s = i.param;
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

// Every name of the system's `iconv -l` opens a module with the system's table, code for code
// both ways (but the codes listed above for it), or is refused with its reason line.
struct refused_name {
  const char* name;
  const char* modules;
  const char* why;
};
constexpr refused_name refused_table[] = {
#include "refused_names.inc"
};

std::string fold(const std::string& name) {
  std::string out;
  for (char c : lower(name))
    if (c != '-' && c != '_' && c != '.') out += c;
  return out;
}

// The C library's iconv(3), and a whole text through it.
struct system_iconv : qel::test::libc_iconv {
  // `in` converted; where `skip` (`in` is then UCS-4) a value it cannot write is dropped, else
  // the first one ends it.
  bool run(void* cd, const std::string& in, std::string& out, bool skip) const {
    std::string text = in;
    char* ip = text.data();
    size_t il = text.size();
    char buf[4096];
    bool ok = true;
    conv(cd, nullptr, nullptr, nullptr, nullptr);
    while (il > 0) {
      char* op = buf;
      size_t ol = sizeof buf;
      size_t before = il;
      size_t r = conv(cd, &ip, &il, &op, &ol);
      out.append(buf, size_t(op - buf));
      if (r != size_t(-1)) continue;
      if (errno == E2BIG) continue;
      ok = false;
      if (!skip || il < 4) break;
      if (il == before && op == buf) ip += 4, il -= 4;  // a UCS-4 value it cannot write
    }
    return ok;
  }
};

// The names `iconv -l` lists, without the "//" it ends each with.
std::vector<std::string> system_names() {
  std::vector<std::string> out;
  FILE* p = popen("iconv -l 2>/dev/null", "r");
  if (!p) return out;
  std::string all;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  pclose(p);
  std::string name;
  for (char c : all + "\n") {
    if (c == ',' || c == ' ' || c == '\n') {
      while (name.size() >= 2 && name.ends_with("//")) name.resize(name.size() - 2);
      if (!name.empty()) out.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return out;
}

// The system's table of `name` against `t`, but the codes of `skip` and their values: the
// first difference, or "" where they are equal; the values of `written` are not compared.
std::string system_difference(const std::string& name, const table& t,
                              const std::set<unsigned>& skip,
                              const std::vector<uint32_t>& written = {}) {
  static const system_iconv sys;
  void* dec = sys.open("UCS-4BE", name.c_str());
  void* enc = sys.open(name.c_str(), "UCS-4BE");
  std::string why;
  if (dec == reinterpret_cast<void*>(-1) || enc == reinterpret_cast<void*>(-1)) why = "no table";
  std::set<uint32_t> skip_values(written.begin(), written.end());
  for (unsigned c = 0; c < 256 && why.empty(); ++c) {
    std::string theirs;
    bool ok = sys.run(dec, std::string(1, char(c)), theirs, false);
    std::string ours = t.to.count(c) ? be32(t.to.at(c)) : "";
    if (skip.count(c)) {
      if (theirs.size() == 4)
        skip_values.insert(uint32_t(uint8_t(theirs[0])) << 24 | uint8_t(theirs[1]) << 16 |
                           uint8_t(theirs[2]) << 8 | uint8_t(theirs[3]));
      if (t.to.count(c)) skip_values.insert(t.to.at(c));
    } else if ((ok ? theirs : "") != ours) {
      why = "reads code " + std::to_string(c) + " otherwise";
    }
  }
  for (auto [u, c] : t.from) {
    if (!why.empty() || skip_values.count(u) || skip.count(c)) continue;
    std::string theirs;
    if (!sys.run(enc, be32(u), theirs, false) || theirs != std::string(1, char(c)))
      why = "writes U+" + std::to_string(u) + " (decimal) otherwise";
  }
  if (why.empty()) {
    std::string lacked, theirs;
    for (uint32_t u : t.lacked)
      if (!skip_values.count(u)) lacked += be32(u);
    void* skipping = sys.open((name + "//IGNORE").c_str(), "UCS-4BE");
    if (skipping != reinterpret_cast<void*>(-1)) {
      sys.run(skipping, lacked, theirs, true);
      sys.close(skipping);
    }
    if (!theirs.empty()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", unsigned(uint8_t(theirs[0])));
      why = "writes values the module lacks (the first as 0x" + std::string(hex) + ")";
    }
  }
  if (dec != reinterpret_cast<void*>(-1)) sys.close(dec);
  if (enc != reinterpret_cast<void*>(-1)) sys.close(enc);
  return why;
}

const table* table_of(const std::string& module) {
  static std::map<std::string, table> cache;
  static std::set<std::string> schemes;
  if (schemes.count(module)) return nullptr;
  if (!cache.count(module) && !read_table(module, cache[module])) {
    cache.erase(module);
    schemes.insert(module);
    return nullptr;
  }
  return &cache.at(module);
}

// A table module, not a scheme of one byte per character (utf-8, the UCS forms).
bool is_table_set(const std::string& module) {
  ces_instance* ces = nullptr;
  if (qel_iconv_ces_open(module.c_str(), &ces) != 0) return false;
  bool table = ces->module->name && qel_iconv_ces_width(ces) <= 1 && qel_iconv_ces_bits(ces) <= 8;
  qel_iconv_ces_close(ces);
  return table;
}

// System names that wait for other modules, with what they wait for; the test prints them.
const char* waits_for(const std::string& name) {
  static const std::map<std::string, const char*> waiting = {};
  static const struct {
    const char* why;
    std::vector<const char*> names;  // folded
  } groups[] = {
      {"IBM's Japanese PC pages", {"ibm932", "ibm943", "csibm932", "csibm943"}},
  };
  const std::string f = fold(name);
  auto w = waiting.find(f);
  if (w != waiting.end()) return w->second;
  for (const auto& g : groups)
    for (const char* n : g.names)
      if (f == n) return g.why;
  return nullptr;
}

TEST(aliases, every_system_name_opens_the_system_table_or_is_refused) {
  const std::vector<std::string> names = system_names();
  if (names.empty()) GTEST_SKIP() << "no system iconv -l here";
  std::map<std::string, const alias_entry*> aliases;
  for (const alias_entry& e : alias_table) aliases[fold(e.name)] = &e;
  std::set<std::string> refused;
  for (const refused_name& r : refused_table) refused.insert(fold(r.name));
  std::vector<std::string> twins;
  for (const auto& [module, others] : listing())
    if (module.ends_with("-iconv")) twins.push_back(module);
  std::map<std::string, std::vector<std::string>> waiting;
  for (const std::string& name : names) {
    if (refused.count(fold(name))) continue;
    if (name.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+:-") !=
        std::string::npos) {  // as safe_name: "ISO-10646/UTF8/", "NF_Z_62-010_(1973)"
      std::printf("refused for its characters: %s\n", name.c_str());
      continue;
    }
    if (std::any_of(std::begin(qel::host::system_names), std::end(qel::host::system_names),
                    [&](const qel::host::system_name& s) { return fold(s.name) == fold(name); }))
      continue;  // <qeliconv/iconv.h> opens it as the system does (system_names_test)
    const std::string module = opened_module(name);
    if (module.empty()) {
      if (const char* w = waits_for(name))
        waiting[w].push_back(name);
      else
        ADD_FAILURE() << name << " opens nothing and is not refused";
      continue;
    }
    const table* t = is_table_set(module) ? table_of(module) : nullptr;
    if (!t) continue;  // a scheme: its own tests compare it with the system
    auto a = aliases.find(fold(name));
    const alias_entry* alias = a == aliases.end() ? nullptr : a->second;
    const difference* listed = difference_of(module);
    const bool documented = listed && (!alias || alias->differs);
    std::set<unsigned> skip;
    if (documented) skip.insert(listed->codes.begin(), listed->codes.end());
    std::string why =
        system_difference(name, *t, skip, documented ? listed->written : std::vector<uint32_t>{});
    if (why.empty()) continue;
    if (documented && listed->whole) {
      std::printf("not compared (%s): %s\n", listed->whole, name.c_str());
      continue;
    }
    // A module's own name keeps the catalogue's set where a NAME-iconv module has the system's.
    bool twin = false;
    if (!alias)
      for (const std::string& m : twins) {
        const difference* d = difference_of(m);
        std::set<unsigned> codes;
        if (d) codes.insert(d->codes.begin(), d->codes.end());
        if (const table* tt = is_table_set(m) ? table_of(m) : nullptr;
            tt && system_difference(name, *tt, codes).empty()) {
          twin = true;
          break;
        }
      }
    // The bare sets' own names, which the system reads as the combining sets, whose modules
    // combining_test compares with the system under these names.
    static const std::map<std::string, std::string> combining_reading = {
        {"isoir90", "iso-6937-2"}, {"isoir99", "ansi_x3.110-1983"}, {"isoir103", "t.61-8bit"}};
    if (auto c = combining_reading.find(fold(name)); !twin && c != combining_reading.end()) {
      EXPECT_NE(opened_module(c->second), "") << c->second;
      std::printf("the system's reading of %s is %s's\n", name.c_str(), c->second.c_str());
      continue;
    }
    if (const char* w = twin ? nullptr : waits_for(name))
      waiting[w].push_back(name + " (opens " + module + ")");
    else
      EXPECT_TRUE(twin) << name << " opens " << module << ", whose table the system's " << why;
  }
  for (const auto& [what, list] : waiting) {
    std::string all;
    for (const std::string& n : list) all += " " + n;
    std::printf("waiting for %s (%zu):%s\n", what.c_str(), list.size(), all.c_str());
  }
}

}  // namespace
