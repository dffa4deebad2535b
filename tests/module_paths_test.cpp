// SPDX-License-Identifier: MIT
// Modules are loaded under their own path, so that dladdr, debuggers and profilers name
// them; and a module file replaced between the host's checks and the loader's mapping is
// refused, never used. The folder is a temporary copy of a few modules ahead of the build's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

// A folder of its own, read before the build's folder: the host reads the path once.
const fs::path own = [] {
  fs::path dir = fs::temp_directory_path() / ("qel-module-paths-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* f : {"_direct_ccs.so", "koi8-r.so"})
    fs::copy_file(fs::path(QEL_MODULE_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
  setenv("QELICONV_PATH", (dir.string() + ":" QEL_MODULE_DIR).c_str(), 1);
  return dir;
}();

struct cleanup {
  ~cleanup() { fs::remove_all(own); }
} removed_at_exit;

std::string real(const fs::path& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : "";
}

// The file the loader has the module of `name`'s record in.
std::string file_of(const char* name) {
  qel_ces* ces = nullptr;
  if (qel_iconv_ces_open(name, &ces) != 0) return "(does not open)";
  Dl_info info{};
  std::string file = dladdr(ces->module->record, &info) && info.dli_fname ? info.dli_fname : "";
  qel_iconv_ces_close(ces);
  return file;
}

TEST(module_paths, the_loader_names_each_module_by_its_own_file) {
  EXPECT_EQ(file_of("utf-8"), real(fs::path(QEL_MODULE_DIR) / "utf-8.so"));
  EXPECT_EQ(file_of("euc-jp"), real(fs::path(QEL_MODULE_DIR) / "euc-jp.so"));
  // A table set runs on the table-driven scheme of the first folder.
  EXPECT_EQ(file_of("koi8-r"), real(own / "_direct_ccs.so"));
}

TEST(module_paths, a_file_replaced_under_a_name_the_loader_holds_is_refused_then_loaded) {
  qel_iconv_release_modules();  // loaded afresh below, whatever ran before in this process
  // This program holds the module itself, so the loader answers its name with that object,
  // whatever file the name now has.
  void* held = dlopen(real(own / "koi8-r.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << dlerror();
  fs::copy_file(fs::path(QEL_MODULE_DIR) / "cp866.so", own / "new.so");
  fs::rename(own / "new.so", own / "koi8-r.so");
  EXPECT_EQ(qel_iconv_open("utf-8", "koi8-r"), bad_cd);
  const char* why = qel_iconv_open_reason();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("it was replaced while it was being loaded"), std::string::npos)
      << why;
  dlclose(held);
  // Once the loader lets the old object go, the file checked is the one loaded: cp866's
  // table, under the name it now has.
  qel_iconv_t cd = qel_iconv_open("utf-8", "koi8-r");
  ASSERT_NE(cd, bad_cd) << qel_iconv_open_reason();
  char in[] = "\x86", out[8];
  char *ip = in, *op = out;
  size_t il = 1, ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, op), "\xd0\x96") << "0x86 is Ж in cp866";
  qel_iconv_close(cd);
}

}  // namespace
