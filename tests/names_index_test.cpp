// SPDX-License-Identifier: MIT
// The name index of the module folder says what the modules themselves say: every module file
// has its line, a table's line its width (and EBCDIC for an EBCDIC page), a scheme's line the
// names its names slot returns. The index is written from the sources
// (tools/generators/gen_names.py); this reads the built modules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares names.index with the modules in QEL_MODULE_DIR, in both directions. read_index() splits
// the tab-separated lines into records keyed by module name. The test then walks the folder, loads
// each .so and holds its iconv_module record against the entry named like the file. A final count
// finds index lines that no module accounts for.
struct line {
  std::string kind, family, title, others;
};

std::map<std::string, line> read_index() {
  std::map<std::string, line> index;
  std::ifstream f(QEL_MODULE_DIR "/names.index");
  std::string text;
  while (std::getline(f, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream s(text);
    for (std::string field; std::getline(s, field, '\t');) fields.push_back(field);
    // getline yields no empty piece after a final tab, so a line with an empty last field arrives
    // as four fields and gets its fifth back here.
    if (fields.size() == 4) fields.push_back("");  // no other names
    EXPECT_EQ(fields.size(), 5u) << text;
    if (fields.size() != 5) continue;
    EXPECT_FALSE(fields[3].empty()) << fields[0] << " has a title";
    index[fields[0]] = {fields[1], fields[2], fields[3], fields[4]};
  }
  return index;
}

TEST(name_index, every_module_has_the_line_its_own_record_gives) {
  std::map<std::string, line> index = read_index();
  ASSERT_GT(index.size(), 100u);
  const std::map<int, std::string> widths = {
      {7, "7-bit set"}, {8, "8-bit set"}, {14, "two-byte set"}, {16, "index"}};
  size_t modules = 0;
  for (const auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR)) {
    if (e.path().extension() != ".so") continue;
    ++modules;
    const std::string name = e.path().stem().string();
    SCOPED_TRACE(name);
    auto it = index.find(name);
    ASSERT_NE(it, index.end()) << "no line in the index";
    void* h = dlopen(e.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    ASSERT_NE(rec, nullptr);
    if (rec->kind == MODULE_KIND_CCS) {
      auto* t = static_cast<const charset_table*>(rec->body);
      EXPECT_EQ(it->second.kind, "table");
      // An EBCDIC page says so, told by its space at 0x40 (an ASCII-based set has 0x20 there).
      const bool ebcdic = t->code_bits == 8 && t->map_to_ucs(0x40) == 0x20;
      EXPECT_EQ(it->second.family, (ebcdic ? "EBCDIC " : "") + widths.at(t->code_bits));
      EXPECT_EQ(t->names[0], name);
      EXPECT_EQ(it->second.others, "");
    } else if (name[0] != '_') {
      EXPECT_EQ(it->second.kind, "scheme");
      ces_instance probe{nullptr, nullptr, nullptr};
      const char* const* names = static_cast<const scheme_ops*>(rec->body)->names(&probe);
      ASSERT_NE(names, nullptr);
      EXPECT_EQ(names[0], name);
      std::string others;
      for (const char* const* n = names + 1; *n; ++n)
        others += (others.empty() ? "" : " ") + std::string(*n);
      EXPECT_EQ(it->second.others, others);
    }
    dlclose(h);
  }
  EXPECT_EQ(modules, index.size()) << "a line for a module that is not built";
}

}  // namespace
