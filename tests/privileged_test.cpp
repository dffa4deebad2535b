// SPDX-License-Identifier: MIT
// A set-user-ID program using the library ignores QELICONV_PATH and loads only modules that
// root or its own user owns and nobody else may write; the same program without the bit
// honours both. The program is tests/support/setuid_probe, installed set-user-ID root in a
// temporary folder beside a copy of the library and its module folder, and run as the user
// nobody: this needs root, so elsewhere the test reports skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command_runner.hpp"

namespace {

namespace fs = std::filesystem;
constexpr uid_t nobody = 65534;

struct tree {
  fs::path root, user;
  tree() {
    root = qel::test::temp_folder("privileged");
    fs::path lib = root / "lib", modules = lib / "qeliconv";
    user = root / "user";
    fs::create_directories(modules);
    fs::create_directories(user);
    fs::copy_file(QEL_BUILD_DIR "/lib/libqeliconv.so", lib / "libqeliconv.so");
    const fs::path built = QEL_MODULE_DIR;
    for (const char* m : {"utf-8.so", "_direct_ccs.so", "koi8-r.so"}) {
      fs::copy_file(built / m, modules / m);
      fs::copy_file(built / m, user / m);
    }
    fs::copy_file(built / "koi8-r.so", user / "users-own.so");
    fs::copy_file(built / "koi8-r.so", modules / "writable.so");
    fs::permissions(modules / "writable.so", fs::perms(0666));
    fs::copy_file(built / "koi8-r.so", modules / "foreign.so");
    chown((modules / "foreign.so").c_str(), nobody, nobody);
    fs::copy_file(QEL_BUILD_DIR "/test-bin/setuid_probe", root / "plain");
    fs::copy_file(QEL_BUILD_DIR "/test-bin/setuid_probe", root / "setuid");
    chown((root / "setuid").c_str(), 0, 0);
    chmod((root / "setuid").c_str(), 04755);
  }
  ~tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Runs `program` as nobody with QELICONV_PATH set to `path`, asking it for `names`.
std::string run_as_nobody(const fs::path& program, const tree& t, const std::string& path,
                          const std::vector<std::string>& names) {
  fs::path out = t.root / "out";
  qel::test::write_file(out, "");
  chown(out.c_str(), nobody, nobody);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    setenv("QELICONV_PATH", path.c_str(), 1);
    std::vector<std::string> args = {program.string(), (t.root / "lib/libqeliconv.so").string()};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << program << " status " << st;
  return qel::test::slurp(out);
}

TEST(privileged, set_user_id_ignores_the_path_and_modules_others_may_write) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID program";
  tree t;
  const std::vector<std::string> names = {"users-own", "koi8-r", "writable", "foreign"};
  // The bit set: only the built-in folder, and in it only files root owns and alone writes.
  EXPECT_EQ(run_as_nobody(t.root / "setuid", t, t.user, names),
            "users-own: refused: QELICONV_PATH is ignored in a privileged program\n"
            "koi8-r: ok\n"
            "writable: refused: module file cannot be loaded: a privileged program loads no "
            "module that others may write\n"
            "foreign: refused: module file cannot be loaded: a privileged program loads only "
            "modules owned by root\n");
  // The same program without the bit: the user's folder, as asked.
  EXPECT_EQ(run_as_nobody(t.root / "plain", t, t.user, names),
            "users-own: ok\nkoi8-r: ok\nwritable: refused: none\nforeign: refused: none\n");
  EXPECT_EQ(run_as_nobody(t.root / "plain", t, "", names),
            "users-own: refused: none\nkoi8-r: ok\nwritable: ok\nforeign: ok\n");
}

}  // namespace
