// SPDX-License-Identifier: MIT
// Every table set against its catalogue row (tests/tables/catalogue/*.tsv): names, width,
// mapped count, unmapped codes, the declared differences from the base, every other code
// against the base source read at test time, and the inverse rule with its exceptions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/table_helpers.hpp"

namespace {

// One catalogue line: seven tab-separated columns in the order of the first seven fields, then the
// name of the file it came from. load_rows fills it by position, so the fields and the columns
// must keep the same order.
struct row {
  std::string name;
  int bits = 0;
  int mapped = 0;
  std::string base;
  std::string differences;
  std::string unmapped;
  std::string encodes;
  std::string file;
};

// Test names and failure messages show the set, not the record's bytes.
void PrintTo(const row& r, std::ostream* os) { *os << r.name; }

// Empty fields between separators are kept, but nothing is added for an empty field after the last
// separator. A row whose final column is blank therefore counts six columns and is rejected by
// load_rows.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// A lone "-" stands for an empty list, which lets a column say "nothing" without being blank.
std::vector<std::string> words(const std::string& s) {
  if (s == "-") return {};
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<row> load_rows() {
  std::vector<row> rows;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/tests/tables/catalogue"))
    if (e.path().extension() == ".tsv") files.push_back(e.path());
  // Directory iteration has no specified order; sorting keeps the order of rows, and so of the
  // tests, the same from run to run.
  std::sort(files.begin(), files.end());
  for (auto& path : files) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      auto c = split(line, '\t');
      // A malformed row is reported with its file and text and then dropped, so the remaining rows
      // are still loaded.
      if (c.size() != 7) {
        ADD_FAILURE() << path << ": row with " << c.size() << " columns: " << line;
        continue;
      }
      rows.push_back({c[0], std::stoi(c[1]), std::stoi(c[2]), c[3], c[4], c[5], c[6],
                      path.filename().string()});
    }
  }
  return rows;
}

// The catalogue is read on the first call and kept for the whole run, so pointers that find_row
// returns into this vector stay valid.
const std::vector<row>& all_rows() {
  static const std::vector<row> rows = load_rows();
  return rows;
}

// If two rows share a name, the first in sorted file order is returned.
const row* find_row(const std::string& name) {
  for (const row& r : all_rows())
    if (r.name == name) return &r;
  return nullptr;
}

using table = qel::test::base;

// Parsing stops at the first character that is not a hex digit, and text without any leading digit
// throws.
unsigned hex(const std::string& s) { return std::stoul(s, nullptr, 16); }

// Each item is code=value or lo..hi=value, applied from left to right, so a later item overrides
// an earlier one for the same code. A malformed item or a code beyond the table records a fatal
// failure and ends this function, leaving the items after it unapplied.
void apply_differences(table& t, const std::string& diffs) {
  for (const std::string& d : words(diffs)) {
    size_t eq = d.find('=');
    ASSERT_NE(eq, std::string::npos) << d;
    std::string lhs = d.substr(0, eq), rhs = d.substr(eq + 1);
    size_t dots = lhs.find("..");
    unsigned lo = hex(lhs.substr(0, dots));
    unsigned hi = dots == std::string::npos ? lo : hex(lhs.substr(dots + 2));
    ASSERT_LT(hi, t.size()) << d;
    for (unsigned c = lo; c <= hi; ++c) {
      // "-" removes the mapping and "same" maps a code to itself. Any other value counts up with
      // the code: 80..82=0410 gives 0410, 0411 and 0412. The upper end of a range on the right is
      // ignored, since the left side already fixes the length.
      if (rhs == "-")
        t[c] = std::nullopt;
      else if (rhs == "same")
        t[c] = uint16_t(c);
      else
        t[c] = uint16_t(hex(rhs.substr(0, rhs.find(".."))) + (c - lo));
    }
  }
}

std::set<unsigned> code_list(const std::string& s) {
  std::set<unsigned> out;
  for (const std::string& w : words(s)) {
    size_t dots = w.find("..");
    unsigned lo = hex(w.substr(0, dots));
    unsigned hi = dots == std::string::npos ? lo : hex(w.substr(dots + 2));
    for (unsigned c = lo; c <= hi; ++c) out.insert(c);
  }
  return out;
}

// The expected table: the base (or another row's expected table) with the differences.
std::optional<table> expected(const row& r, std::string* why, bool* base_missing) {
  table t;
  // A base of the form set:name starts from that row's finished table, its own differences
  // included, and this row's differences go on top. The recursion ends at a row whose base is an
  // outside source, so rows must not refer to each other in a circle.
  if (r.base.rfind("set:", 0) == 0) {
    const row* other = find_row(r.base.substr(4));
    if (!other) {
      *why = "no row " + r.base;
      return std::nullopt;
    }
    auto o = expected(*other, why, base_missing);
    if (!o) return std::nullopt;
    t = *o;
  } else {
    // An unreadable source sets base_missing, which lets the caller skip the test; a set:
    // reference to an unknown row leaves the flag false and counts as a failure.
    auto b = qel::test::base_table(r.base, r.bits, why);
    if (!b) {
      *base_missing = true;
      return std::nullopt;
    }
    t = *b;
  }
  apply_differences(t, r.differences);
  return t;
}

// Owns the library handle. record and charset point into the loaded library, so neither may be
// used after the destructor has closed it.
struct module {
  void* handle = nullptr;
  const module_record* record = nullptr;
  const charset_table* charset = nullptr;
  ~module() {
    if (handle) dlclose(handle);
  }
};

std::string u4(unsigned u) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", u);
  return b;
}

class table_set : public testing::TestWithParam<row> {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can use m.record without
  // testing it for null.
  void SetUp() override {
    std::string path = std::string(QEL_MODULE_DIR) + "/" + GetParam().name + ".so";
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test. RTLD_LOCAL
    // keeps the modules' symbols apart, as each exports the same name, iconv_module.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m.handle, nullptr) << dlerror();
    m.record = static_cast<const module_record*>(dlsym(m.handle, "iconv_module"));
    ASSERT_NE(m.record, nullptr);
    m.charset = static_cast<const charset_table*>(m.record->body);
  }
  module m;
};

TEST_P(table_set, record_and_catalogue_facts) {
  const row& r = GetParam();
  EXPECT_EQ(m.record->kind, MODULE_KIND_CCS);
  EXPECT_EQ(m.record->on_event, &qel_iconv_mod_noevent);
  EXPECT_EQ(m.record->needs, nullptr);
  ASSERT_NE(m.charset->names, nullptr);
  EXPECT_STREQ(m.charset->names[0], r.name.c_str());
  EXPECT_EQ(m.charset->names[1], nullptr);
  EXPECT_EQ(m.charset->code_bits, r.bits);

  // The number of codes at this width: 128 for 7 bits, 256 for 8. With three unmapped codes an
  // 8-bit set must list a mapped count of 253.
  unsigned size = 1u << r.bits;
  std::set<unsigned> unmapped;
  for (unsigned c = 0; c < size; ++c)
    if (m.charset->map_to_ucs(uint16_t(c)) == UCS_BAD_CHAR) unmapped.insert(c);
  EXPECT_EQ(int(size - unmapped.size()), r.mapped) << "mapped count";
  // The listed and the actual holes are compared in both directions, so neither a forgotten hole
  // nor a listed code that does map can pass.
  std::set<unsigned> listed = code_list(r.unmapped);
  for (unsigned c : unmapped)
    EXPECT_TRUE(listed.count(c)) << "code " << u4(c) << " unmapped but not listed";
  for (unsigned c : listed) EXPECT_TRUE(unmapped.count(c)) << "code " << u4(c) << " listed";
  // The first code past the table, 0x100 for an 8-bit set, must be refused and not looked up.
  EXPECT_EQ(m.charset->map_to_ucs(uint16_t(size)), UCS_BAD_CHAR) << "code beyond the width";
  EXPECT_EQ(m.charset->map_to_ucs(0xFFFF), UCS_BAD_CHAR);
}

TEST_P(table_set, every_code_against_base_and_differences) {
  const row& r = GetParam();
  std::string why;
  bool base_missing = false;
  auto want = expected(r, &why, &base_missing);
  if (!want) {
    // Without the base the differences can still be checked code by code.
    table diffs(1u << r.bits);
    // The table starts with every code unmapped, so only the codes named in the differences have a
    // meaningful value; the loop below looks at no others.
    apply_differences(diffs, r.differences);
    for (const std::string& d : words(r.differences)) {
      std::string lhs = d.substr(0, d.find('='));
      for (unsigned c : code_list(lhs)) {
        uint16_t got = m.charset->map_to_ucs(uint16_t(c));
        EXPECT_EQ(got, diffs[c] ? *diffs[c] : UCS_BAD_CHAR) << "code " << u4(c);
      }
    }
    // The skip comes after the differences were compared, so a wrong one still fails the test on a
    // machine that lacks the base.
    if (base_missing) GTEST_SKIP() << "base " << r.base << " not available: " << why;
    FAIL() << why;
  }
  // Mismatches are gathered into one string so that a single failure shows them all.
  std::string diff;
  for (unsigned c = 0; c < want->size(); ++c) {
    uint16_t got = m.charset->map_to_ucs(uint16_t(c));
    uint16_t exp = (*want)[c] ? *(*want)[c] : uint16_t(UCS_BAD_CHAR);
    if (got != exp) diff += " " + u4(c) + ": table " + u4(got) + ", expected " + u4(exp) + ";";
  }
  EXPECT_TRUE(diff.empty()) << r.name << " differs at" << diff;
}

TEST_P(table_set, from_ucs_is_the_inverse_with_listed_exceptions) {
  const row& r = GetParam();
  unsigned size = 1u << r.bits;
  // An item such as 00B5>6D says that U+00B5 must encode to code 6D. It settles which code wins
  // when several share a value, or adds a value that encodes although no code decodes to it.
  std::map<unsigned, unsigned> exceptions;  // ucs -> code
  for (const std::string& w : words(r.encodes)) {
    size_t gt = w.find('>');
    exceptions[hex(w.substr(0, gt))] = hex(w.substr(gt + 1));
  }
  std::map<unsigned, std::vector<unsigned>> codes_of;
  for (unsigned c = 0; c < size; ++c) {
    uint16_t u = m.charset->map_to_ucs(uint16_t(c));
    if (u != UCS_BAD_CHAR) codes_of[u].push_back(c);
  }
  std::string diff;
  // All 65536 values are tried, so a stray encoding outside the set's repertoire is found too. A
  // listed exception comes first, then the one code that decodes to the value, and otherwise the
  // value must have no code.
  for (unsigned u = 0; u < 0x10000; ++u) {
    uint16_t got = m.charset->map_from_ucs(uint16_t(u));
    unsigned want = UCS_BAD_CHAR;
    auto e = exceptions.find(u);
    auto c = codes_of.find(u);
    if (e != exceptions.end())
      want = e->second;
    else if (c != codes_of.end()) {
      EXPECT_EQ(c->second.size(), 1u) << "U+" << u4(u) << " at several codes, none listed";
      want = c->second.back();
    }
    if (got != want) diff += " U+" + u4(u) + ": " + u4(got) + " not " + u4(want) + ";";
    // The encoding table has two levels: the high byte selects a page, which may be null, and the
    // low byte the entry in it.
    const uint16_t* page = m.charset->from_ucs[u >> 8];
    // Checked once per page, at its first value: a page must exist exactly when at least one of
    // its 256 values has a code.
    if ((u & 0xFF) == 0) {
      bool any = false;
      for (unsigned i = 0; i < 256; ++i)
        any |= m.charset->map_from_ucs(uint16_t(u + i)) != UCS_BAD_CHAR;
      EXPECT_EQ(page != nullptr, any) << "page " << u4(u >> 8);
    }
    if (page && page[u & 0xFF] != UCS_BAD_CHAR) EXPECT_LT(page[u & 0xFF], size);
  }
  EXPECT_TRUE(diff.empty()) << r.name << " encodes differently:" << diff;
  for (auto [u, code] : exceptions) {
    auto c = codes_of.find(u);
    if (c == codes_of.end()) continue;  // one-way entry
    // An exception for a value held by a single code would be redundant, as the plain inverse
    // already gives that code.
    EXPECT_GT(c->second.size(), 1u) << "U+" << u4(u) << " listed but at one code";
    EXPECT_NE(std::find(c->second.begin(), c->second.end(), code), c->second.end())
        << "U+" << u4(u) << " must encode to one of its codes";
  }
  EXPECT_EQ(m.charset->map_from_ucs(0xFFFE), UCS_BAD_CHAR);
  EXPECT_EQ(m.charset->map_from_ucs(0xFFFF), UCS_BAD_CHAR);
}

// Test names may hold only letters, digits and underscores, so iso-8859-10 becomes iso_8859_10.
// Names must also be unique, so two sets must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(catalogue, table_set, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<row>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Every table module that is built has a catalogue row.
TEST(table_sets, every_built_table_module_has_a_row) {
  for (auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR)) {
    if (e.path().extension() != ".so") continue;  // the name index
    std::string name = e.path().stem().string();
    void* h = dlopen(e.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    ASSERT_NE(rec, nullptr) << name;
    // The cast reads nothing. code_bits is looked at only after kind has shown that the body is a
    // charset_table.
    auto* t = static_cast<const charset_table*>(rec->body);
    // 14-bit sets have their own test, the 16-bit indexes index_tables_test.
    if (rec->kind == MODULE_KIND_CCS && t->code_bits != 14 && t->code_bits != 16)
      EXPECT_NE(find_row(name), nullptr) << name << " has no catalogue row";
    dlclose(h);
  }
}

}  // namespace
