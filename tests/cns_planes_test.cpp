// SPDX-License-Identifier: MIT
// The upper planes of CNS 11643 (charsets/_cns11643-plane3 .. 7 and 15, 16-bit tables of a
// 94x94 set's pointers): their facts, and every code against Unicode's Unihan database, read
// here (the tables come from the C library's charmap), with its departures as listed in
// tests/tables/cns11643-unihan.tsv. The schemes' tests compare them with the system iconv.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Loads each plane's module with dlopen, checks that its forward and reverse tables agree, then
// compares all 94x94 codes with Unihan. Both the Unihan data and the listed departures are maps
// keyed by plane and then by two-byte code, with UCS_BAD_CHAR on either side meaning no mapping. A
// listed code is held to its row; any other code must give the same value on both sides.
struct plane_case {
  int plane;
  uint32_t mapped;
};
void PrintTo(const plane_case& c, std::ostream* os) { *os << c.plane; }
const plane_case planes[] = {{3, 6394}, {4, 7286}, {5, 8601}, {6, 6386}, {7, 6537}, {15, 6721}};

constexpr const char* unihan = "/usr/share/unicode/Unihan_IRGSources.txt.bz2";

// plane -> code (two 7-bit bytes) -> value, from kIRG_TSource.
const std::map<int, std::map<uint16_t, uint32_t>>* unihan_planes() {
  // Cached for the whole process, so the archive is decompressed at most once; a failed attempt is
  // remembered too, and later calls return null without retrying.
  static std::map<int, std::map<uint16_t, uint32_t>> planes;
  static bool read = false;
  if (read) return planes.empty() ? nullptr : &planes;
  read = true;
  if (!std::filesystem::exists(unihan)) return nullptr;
  FILE* p = popen((std::string("bzcat ") + unihan).c_str(), "r");
  if (!p) return nullptr;
  // The plane is a single hex digit, so TF-2121 is plane 15, code 0x2121; a source with a longer
  // plane number does not match and is skipped.
  const std::regex line(R"(^U\+([0-9A-F]{4,5})\tkIRG_TSource\tT([0-9A-F])-([0-9A-F]{4})$)");
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    // regex_match must consume the whole string, so a newline left in place would make every line
    // fail.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    std::smatch m;
    if (s.find("kIRG_TSource") == std::string::npos || !std::regex_match(s, m, line)) continue;
    planes[std::stoi(m[2], nullptr, 16)][uint16_t(std::stoul(m[3], nullptr, 16))] =
        uint32_t(std::stoul(m[1], nullptr, 16));
  }
  pclose(p);
  return planes.empty() ? nullptr : &planes;
}

struct departure {
  uint32_t ours, unihan;  // UCS_BAD_CHAR for none
};

// plane -> code -> the row of tests/tables/cns11643-unihan.tsv.
std::map<int, std::map<uint16_t, departure>> departures() {
  std::map<int, std::map<uint16_t, departure>> out;
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/tables/cns11643-unihan.tsv");
  // Drops a two-character prefix before parsing hex: U+4E00 gives 0x4E00.
  auto value = [](const std::string& v) {
    return v == "-" ? UCS_BAD_CHAR : uint32_t(std::stoul(v.substr(2), nullptr, 16));
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string plane, code, ours, theirs;
    std::getline(f, plane, '\t');
    std::getline(f, code, '\t');
    std::getline(f, ours, '\t');
    std::getline(f, theirs, '\t');
    // The plane is decimal in this table, unlike the hex digit in Unihan: 15 here is F there.
    out[std::stoi(plane)][uint16_t(std::stoul(code, nullptr, 16))] = {value(ours), value(theirs)};
  }
  return out;
}

class cns_plane : public testing::TestWithParam<plane_case> {
 protected:
  // A fatal failure here keeps the test body from running, but TearDown still runs, hence its null
  // check.
  void SetUp() override {
    std::string path =
        std::string(QEL_MODULE_DIR) + "/_cns11643-plane" + std::to_string(GetParam().plane) + ".so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(handle_, "iconv_module"));
    ASSERT_NE(rec, nullptr);
    table_ = static_cast<const charset_table*>(rec->body);
    ASSERT_EQ(table_->code_bits, 16);
    whole_ = static_cast<const pointer_table*>(table_->to_ucs);
  }
  // table_ and whole_ point into the module, so they must not be used after this.
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  // Both bytes must be in 0x21..0x7E, as nothing is checked here. 0x2321 gives 2 * 94 + 0 = 188,
  // and 0x7E7E gives the last pointer, 8835.
  uint32_t at(uint16_t code) const {
    return whole_->to_ucs[((code >> 8) - 0x21) * 94 + (code & 0xFF) - 0x21];
  }
  void* handle_ = nullptr;
  const charset_table* table_ = nullptr;
  const pointer_table* whole_ = nullptr;
};

TEST_P(cns_plane, facts_and_inverse) {
  EXPECT_EQ(table_->names[0], "_cns11643-plane" + std::to_string(GetParam().plane));
  ASSERT_EQ(whole_->count, 94u * 94u);
  uint32_t mapped = 0;
  for (uint32_t p = 0; p < whole_->count; ++p) {
    uint32_t u = whole_->to_ucs[p];
    if (u == UCS_BAD_CHAR) continue;
    ++mapped;
    // Every value's lowest pointer is its only one, found through the pages.
    ASSERT_LT(u >> 8, whole_->page_count);
    // The high bits pick the page and the low byte the entry: U+4E2D is entry 0x2D of page 0x4E.
    // An entry holds one pointer, so a value mapped twice fails for at least one of them.
    const uint16_t* page = whole_->from_ucs[u >> 8];
    ASSERT_NE(page, nullptr) << std::hex << u;
    EXPECT_EQ(page[u & 0xFF], p) << std::hex << u;
  }
  EXPECT_EQ(mapped, GetParam().mapped);
  EXPECT_EQ(whole_->more_count, 0u);
}

TEST_P(cns_plane, every_code_against_unihan) {
  const auto* uh = unihan_planes();
  if (!uh) GTEST_SKIP() << unihan << " is not installed (Debian package unicode-data)";
  const int plane = GetParam().plane;
  // Copied because the outer map is a temporary; a plane without rows gives an empty map.
  const auto listed = departures()[plane];
  const auto& theirs = uh->count(plane) ? uh->at(plane) : std::map<uint16_t, uint32_t>{};
  int shown = 0;
  for (unsigned hi = 0x21; hi <= 0x7E; ++hi)
    for (unsigned lo = 0x21; lo <= 0x7E; ++lo) {
      const auto code = static_cast<uint16_t>(hi << 8 | lo);
      const uint32_t ours = at(code);
      const uint32_t them = theirs.count(code) ? theirs.at(code) : UCS_BAD_CHAR;
      // Both sides are checked, so a row gone stale fails instead of hiding a change.
      if (auto d = listed.find(code); d != listed.end()) {
        EXPECT_EQ(ours, d->second.ours) << std::hex << code << " no longer as listed";
        EXPECT_EQ(them, d->second.unihan) << std::hex << code << ": Unihan changed";
        continue;
      }
      // Counts every difference but prints only the first 20; the final check reports the total.
      if (ours != them && shown++ < 20)
        ADD_FAILURE() << std::hex << "code " << code << ": ours U+" << ours << ", Unihan U+"
                      << them;
    }
  EXPECT_EQ(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(planes, cns_plane, testing::ValuesIn(planes),
                         [](const auto& info) { return std::to_string(info.param.plane); });

}  // namespace
