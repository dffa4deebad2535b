// SPDX-License-Identifier: MIT
// The name policy: every name of names.index, host/aliases.inc and host/refused_names.inc,
// and each of its spellings (case, '-', '_', '.'), decides as written there: it opens the
// module written, or is refused with the reason and the modules meant; a near miss names the
// closest modules. Through the library and the command; and `-l --verbose`, `-l` without a
// module folder.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"

namespace {

// Compares what the library decides for a name with what the name data says. The alias and refusal
// tables are compiled in from the .inc files, and index_names() reads the build's index at run
// time; spellings() then varies the names taken from them. opens() identifies the module by its
// title and module_of() by the first name in its list, and both give "" for a refusal. One test
// checks the data against itself without opening a name, and the last goes through the command.
const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

// The module a name opens, by the family and title the index gives it; "" when refused.
std::string opens(const char* name) {
  qel_iconv_t cd = qel_iconv_open("utf-8", name);
  if (cd == bad_cd) return "";
  qel_iconv_close(cd);
  const char* title = nullptr;
  EXPECT_EQ(qel_iconv_describe(name, nullptr, &title), 0) << name;
  // An opened name without a title gives "?", so that it cannot be taken for a refusal.
  return title ? title : "?";
}

// Gives the expected side for opens(), and "" when the module cannot be described, which the tests
// use to notice a module that is not there.
std::string title_of(const char* module) {
  const char* title = nullptr;
  return qel_iconv_describe(module, nullptr, &title) == 0 ? title : "";
}

TEST(name_match, a_spelling_that_leaves_one_module_opens_it) {
  const struct {
    const char *name, *module;
  } cases[] = {
      {"LATIN-1", "iso-8859-1"},
      {"CP-1252", "windows-1252"},
      {"windows1252", "windows-1252"},
      {"IBM-437", "cp437"},
      {"KOI8_R", "koi8-r"},
      {"MacRoman", "mac-roman"},
      {"UTF.8", "utf-8"},
      {"iso_8859.2", "iso-8859-2"},
      // The system's UTF16 and UTF32 read and write the byte order utf-16 and utf-32 do.
      {"utf16", "utf-16"},
      {"UTF_16", "utf-16"},
      {"UTF32", "utf-32"},
  };
  for (const auto& c : cases) {
    // Without this check a missing module would pass: title_of() and opens() would both give ""
    // and compare equal.
    EXPECT_NE(title_of(c.module), "") << c.module;
    EXPECT_EQ(opens(c.name), title_of(c.module)) << c.name;
  }
}

// A row of aliases.inc. The default lets a row leave out the third field, which the tests here do
// not read.
struct alias_entry {
  const char* name;
  const char* module;
  const char* differs = nullptr;
};
constexpr alias_entry alias_table[] = {
#include "aliases.inc"
};
// A row of refused_names.inc. Several modules stand in one string, separated by commas, and both
// strings appear word for word in the reason the library gives.
struct refused_name {
  const char* name;
  const char* modules;
  const char* why;
};
constexpr refused_name refused_table[] = {
#include "refused_names.inc"
};

// A name as written and as others spell it: upper and lower case, '-' and '_' swapped,
// the punctuation dropped.
std::vector<std::string> spellings(const std::string& name) {
  std::vector<std::string> out = {name};
  std::string up = name, low = name, swapped = name, bare;
  for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Both swaps happen in one pass, so a character already changed is not changed back; '.' stays
  // as it is.
  for (char& c : swapped) c = c == '-' ? '_' : c == '_' ? '-' : c;
  for (char c : name)
    if (c != '-' && c != '_' && c != '.') bare += c;
  // Leaves out repeats, and the empty string that a name of punctuation alone would give. From
  // koi8-r come four spellings: koi8-r, KOI8-R, koi8_r and koi8r.
  for (const std::string& s : {up, low, swapped, bare})
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

// The module a name opens, by the first entry of its names list; "" when refused.
std::string module_of(const std::string& name) {
  ces_instance* ces = nullptr;
  if (qel_iconv_ces_open(name.c_str(), &ces) != 0) return "";
  const char* const* names = qel_iconv_ces_names(ces);
  // Copied before the instance is closed, so the result does not depend on how long the list
  // lives. "?" marks an opened name without a list.
  std::string first = names && names[0] ? names[0] : "?";
  qel_iconv_ces_close(ces);
  // The result is in lower case, so the module names it is compared with must be too.
  for (char& c : first) c = char(std::tolower(static_cast<unsigned char>(c)));
  return first;
}

// The names.index of the build: module -> its names list.
std::map<std::string, std::vector<std::string>> index_names() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(std::string(QEL_MODULE_DIR) + "/names.index");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '_') continue;
    std::vector<std::string> cols;
    // Splits at tabs and keeps empty columns, the last one included, so a scheme without other
    // names still has its five. At the last column tab is npos and substr runs to the end of the
    // line.
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      cols.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (cols.size() < 5 || cols[1] != "scheme") continue;
    // Makes the entry even when no other names follow, so that the module is still tested under
    // its own name.
    auto& names = out[cols[0]];
    std::istringstream words(cols[4]);
    for (std::string w; words >> w;) names.push_back(w);
  }
  return out;
}

TEST(name_match, every_name_of_the_index_and_the_alias_table_opens_its_module_however_spelt) {
  auto index = index_names();
  // An index that cannot be opened reads as an empty map, and the loops over it would pass without
  // testing a name.
  ASSERT_GT(index.size(), 10u) << "no names.index in " << QEL_MODULE_DIR;
  for (const auto& [module, names] : index) {
    // The module's own name is tried separately because the index column holds just its other
    // names.
    for (const std::string& s : spellings(module)) EXPECT_EQ(module_of(s), module) << s;
    for (const std::string& n : names)
      for (const std::string& s : spellings(n)) EXPECT_EQ(module_of(s), module) << s;
  }
  for (const alias_entry& e : alias_table)
    for (const std::string& s : spellings(e.name)) EXPECT_EQ(module_of(s), e.module) << s;
}

TEST(name_match, every_refused_name_is_refused_however_spelt_naming_the_modules_meant) {
  for (const refused_name& r : refused_table) {
    for (const std::string& s : spellings(r.name)) {
      SCOPED_TRACE(s);
      // Cleared so that the EINVAL below must come from this call and not from an earlier one.
      errno = 0;
      EXPECT_EQ(qel_iconv_open("utf-8", s.c_str()), bad_cd);
      EXPECT_EQ(errno, EINVAL);
      const char* why = qel_iconv_open_reason();
      ASSERT_NE(why, nullptr);
      // A comma in the list decides the wording: cp720 alone gives "; the module meant is cp720".
      std::string meant =
          std::strchr(r.modules, ',') ? "; the modules meant are " : "; the module meant is ";
      EXPECT_EQ(why, "left out on purpose: " + std::string(r.why) + meant + r.modules);
      for (std::string_view m : {std::string_view(r.modules)})
        EXPECT_NE(title_of(std::string(m.substr(0, m.find(','))).c_str()), "") << "no module " << m;
    }
  }
}

TEST(name_match, no_two_entries_of_the_name_data_decide_one_spelling) {
  std::map<std::string, std::string> decided;  // folded spelling -> what it opens, or "refused"
  // Reduces a name to what its spellings share: ISO_8859.2 and iso-8859-2 both become iso88592.
  auto fold = [](std::string s) {
    std::string f;
    for (char c : s)
      if (c != '-' && c != '_' && c != '.') f += char(std::tolower(static_cast<unsigned char>(c)));
    return f;
  };
  // The first decision for a folded name stays in the map. Meeting it again is accepted if the
  // outcome is the same, so an alias may repeat a name of the index for the same module.
  auto decide = [&](const std::string& name, const std::string& what) {
    auto [it, fresh] = decided.emplace(fold(name), what);
    EXPECT_TRUE(fresh || it->second == what) << name << ": " << it->second << " and " << what;
  };
  // Module names may fold alike (iso-ir-9-1, iso-ir-91): each exact name keeps its own.
  std::map<std::string, std::string> own;  // folded module name -> module
  auto index = index_names();
  for (const auto& [module, names] : index) own.emplace(fold(module), module);
  for (const alias_entry& e : alias_table)  // table modules are not in the index's scheme lines
    own.emplace(fold(e.module), e.module);
  // True when the folded name belongs to a different module; an alias that is a mere spelling of
  // its own module's name passes.
  auto other_module = [&](const std::string& name, const std::string& module) {
    auto it = own.find(fold(name));
    return it != own.end() && it->second != module;
  };
  for (const auto& [module, names] : index) {
    for (const std::string& n : names) decide(n, module);
  }
  for (const alias_entry& e : alias_table) {
    EXPECT_FALSE(other_module(e.name, e.module)) << e.name << " folds to another module's name";
    decide(e.name, e.module);
  }
  for (const refused_name& r : refused_table) {
    // Stricter than for aliases: a refused name may not fold to a name in own at all, since a
    // spelling of it would then both open and be refused.
    EXPECT_FALSE(own.count(fold(r.name))) << r.name << " folds to a module's name";
    decide(r.name, "refused");
  }
}

// The outcomes are written out here, so a change in the name data that sends one of these names
// elsewhere fails, while the tests that take their expectations from the data would follow it.
TEST(name_match, names_that_changed_decide_as_the_policy_says) {
  const struct {
    const char *name, *module;  // "" when refused
  } cases[] = {
      {"eucJP", "euc-jp"},
      {"UJIS", "euc-jp"},
      {"csEUCPkdFmtJapanese", "euc-jp"},
      {"SHIFT-JIS", "shift_jis"},
      {"SJIS", "shift_jis"},
      {"ms_kanji", "shift_jis"},
      {"windows-31j", "cp932"},
      {"x-sjis", "shift_jis"},
      {"EUCKR", "euc-kr"},
      {"korean", "euc-kr"},
      {"cseuckr", "euc-kr"},
      {"cn-big5", "cp950"},
      {"x-x-big5", "big5"},
      {"UCS2", "iso-10646-ucs-2"},
      {"UTF16", "utf-16"},
      {"UTF32", "utf-32"},
      {"IBM273", "cp273-iconv"},
      {"GREEK", "iso-8859-7-iconv"},
      {"mac", "mac-roman"},
      {"latin1", "iso-8859-1"},
      {"gb2312", "gb2312"},
      {"chinese", ""},
      {"CP932", "cp932"},
      {"cp-936", "cp936"},
      {"CP950", "cp950"},
      {"BIG5HKSCS", "big5-hkscs"},
      {"TCVN", "tcvn5712-1"},
      {"EUCJP-WIN", "euc-jp-ms"},
      {"DOS-720", ""},
      {"MAC-IS", "mac-iceland-iconv"},
      {"ROMAN8", "hp-roman8-iconv"},  // the system and ICU mean two tables by it
  };
  for (const auto& c : cases) EXPECT_EQ(module_of(c.name), c.module) << c.name;
}

TEST(name_match, a_near_miss_names_the_closest_and_a_far_one_nothing) {
  const struct {
    const char *name, *why;
  } cases[] = {{"koi8-q", "no such name; the closest are iso-ir-111, koi-8, koi8-r"},
               {"iso8859-22", "no such name; the closest is iso-8859-2"},
               {"no-such-set", nullptr},
               {"x", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qel_iconv_open("utf-8", c.name), bad_cd);
    const char* why = qel_iconv_open_reason();
    // A null entry expects no reason at all; the others are compared whole, which also fixes the
    // order of the names suggested.
    if (!c.why)
      EXPECT_EQ(why, nullptr) << why;
    else
      EXPECT_STREQ(why, c.why);
  }
}

TEST(name_match, the_command_says_why_and_lists_details) {
  const std::string dir = qel::test::temp_folder("names");
  auto r = qel::test::run_in(dir, "printf a | qeliconv -f dos-720 -t utf-8");
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can match at the very start alone, so this tests how the message begins
  // and leaves the explanation after it open.
  EXPECT_EQ(r.err.rfind("qeliconv: unsupported character set: dos-720\n"
                        "qeliconv: dos-720: left out on purpose: ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("; the module meant is cp720\n"), std::string::npos) << r.err;
  // The doubled backslash leaves the escape for the shell's printf to turn into the byte 0xf6,
  // which is Ж in KOI8-R and d0 96 in UTF-8.
  r = qel::test::run_in(dir, "printf '\\xf6' | qeliconv -f KOI8_R -t utf-8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xd0\x96");

  r = qel::test::run_in(dir, "qeliconv -l --verbose");
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading newline ties the match to the start of a line, so the end of a longer name cannot
  // satisfy it.
  EXPECT_NE(r.out.find("\nkoi8-r (8-bit set): KOI8-R (RFC 1489); other names: csKOI8R"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nutf-8 (Unicode scheme): "), std::string::npos);
  EXPECT_NE(r.out.find("\niso-ir-93 (7-bit set): "), std::string::npos) << "what iso-ir-93 is";
  EXPECT_NE(r.out.find("\ncp273 (EBCDIC 8-bit set): "), std::string::npos) << "found by EBCDIC";

  // The last argument names a module folder that does not exist; the command must then fail with
  // nothing on standard output.
  r = qel::test::run_in(dir, "qeliconv -l", dir + "/nowhere");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qeliconv: cannot list the character sets: module folder " + dir +
                       "/nowhere cannot be read: No such file or directory\n");
  std::string rm = "rm -rf " + dir;
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
