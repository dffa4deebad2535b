// SPDX-License-Identifier: MIT
// Every module that is built: one exported symbol, no start-up code, no library beyond libc
// and libqeliconv, and names lists that do not clash.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks the modules of QEL_MODULE_DIR from two sides: as files, through what nm and readelf print
// to run(), and as loaded objects, through dlopen and the record at iconv_module. module_files()
// feeds the first two tests, while the third opens three files by name. Records and the names they
// point to are read before dlclose, and what must last longer, such as the owner map, holds
// copies.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// A directory iterator has no set order; sorting makes failures come in the same order from run to
// run.
std::vector<std::filesystem::path> module_files() {
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR))
    if (e.path().extension() == ".so") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(modules, export_only_iconv_module_and_need_only_libc_and_the_host) {
  auto files = module_files();
  // With no files the loop below would check nothing and the test would pass.
  ASSERT_FALSE(files.empty());
  for (auto& f : files) {
    std::string p = f.string();
    // Comparing the whole output fails on a second symbol as well as on none.
    EXPECT_EQ(run("nm -D --defined-only '" + p + "' | awk '{print $3}'"), "iconv_module\n") << p;
    std::string needed =
        run("readelf -d '" + p + "' | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
    // Cuts one library off the front per turn: from "libc.so.6\n" it takes 9 characters and erases
    // 10, the newline included.
    for (std::string line; !needed.empty();) {
      line = needed.substr(0, needed.find('\n'));
      needed.erase(0, line.size() + 1);
      EXPECT_TRUE(line == "libqeliconv.so.0" || line == "libc.so.6") << p << " needs " << line;
    }
    std::string sections = run("readelf -SW '" + p + "'");
    EXPECT_EQ(sections.find(".init_array"), std::string::npos) << p << " has static initialisers";
    EXPECT_EQ(sections.find(" .ctors"), std::string::npos) << p;
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "iconv_module"), nullptr);
    // dlsym on a handle searches the module's dependencies too, so the host library must not
    // export this name either.
    EXPECT_EQ(dlsym(h, "map_to_ucs"), nullptr);
    dlclose(h);
  }
}

TEST(modules, names_lists_begin_with_the_file_name_and_never_clash) {
  std::map<std::string, std::string> owner;  // name -> module
  for (auto& f : module_files()) {
    std::string file = f.stem().string();
    void* h = dlopen(f.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->body, nullptr);
    const char* const* names = nullptr;
    if (rec->kind == MODULE_KIND_CCS) {
      names = static_cast<const charset_table*>(rec->body)->names;
      ASSERT_NE(names, nullptr);
      EXPECT_EQ(names[1], nullptr) << file << ": a table has exactly one name";
    } else if (file != "_direct_ccs") {
      ASSERT_EQ(rec->kind, MODULE_KIND_CES) << file;
      // The names slot is called without opening a converter: the probe leads to the record and
      // its other pointers are null.
      loaded_module lm{rec, nullptr, nullptr, nullptr};
      ces_instance probe{nullptr, &lm, nullptr};
      names = static_cast<const scheme_ops*>(rec->body)->names(&probe);
    }
    if (names) {
      ASSERT_NE(names[0], nullptr);
      EXPECT_EQ(std::string(names[0]), file) << "own name first";
      for (const char* const* n = names; *n; ++n) {
        std::string key = *n;  // the host matches names case-insensitively
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        // emplace keeps the first owner, so the message can name both modules. A name listed twice
        // by one module, even in another case, fails as well.
        auto [it, fresh] = owner.emplace(key, file);
        EXPECT_TRUE(fresh) << *n << " named by " << it->second << " and " << file;
      }
    }
    dlclose(h);
  }
}

// The Unicode schemes whose records are fixed: no needs, no `extra`, and encode and decode of
// their own (in the module's file, not the host's).
TEST(modules, fixed_unicode_records_carry_their_own_slots_and_no_extra) {
  for (const char* file : {"iso-10646-ucs-2", "iso-10646-ucs-4", "unicode-1-1-utf-7"}) {
    SCOPED_TRACE(file);
    const std::string path = std::string(QEL_MODULE_DIR "/") + file + ".so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->needs, nullptr);
    auto* ops = static_cast<const scheme_ops*>(rec->body);
    EXPECT_EQ(ops->extra, nullptr);
    // dladdr gives the object an address lies in, so a slot filled with a host function would show
    // the library's file name here.
    for (const void* slot :
         {reinterpret_cast<const void*>(ops->encode), reinterpret_cast<const void*>(ops->decode)}) {
      Dl_info info{};
      ASSERT_NE(dladdr(slot, &info), 0);
      EXPECT_EQ(std::filesystem::path(info.dli_fname).filename(), std::string(file) + ".so");
    }
    dlclose(h);
  }
}

}  // namespace
