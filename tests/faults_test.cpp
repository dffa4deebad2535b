// SPDX-License-Identifier: MIT
// Faults in the module folders: a table a scheme needs is missing, files that are no module
// or carry a bad record, folders that cannot be read. Each gives a clear error from
// qel_iconv_open and from the command, never a crash, and the host goes on converting the
// other sets.
//
// The host reads QELICONV_PATH once per process, so every case runs in a child process: the
// library checks in a fork of this program (which itself never calls the host), the command
// as a program. The folders are built here in a temporary folder, from links to the modules of
// the build and the broken modules of tests/support/bad_modules. Where the test runs as root,
// which reads any file, the cases of unreadable files run as the user nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);
constexpr uid_t nobody = 65534;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Links the modules of `from` into `to`, and its name index unless `index` is false.
void link_modules(const fs::path& from, const fs::path& to, const std::string& except = "",
                  bool index = true) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if ((e.path().extension() == ".so" || (index && e.path().filename() == "names.index")) &&
        e.path().filename() != except)
      fs::create_symlink(e.path(), to / e.path().filename());
}

// The length of `module`'s file up to the end of its last segment: cut shorter, the loader
// would map pages the file does not have.
size_t segments_end(const std::string& module) {
  std::ifstream f(module, std::ios::binary);
  ElfW(Ehdr) h{};
  f.read(reinterpret_cast<char*>(&h), sizeof h);
  size_t end = 0;
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    ElfW(Phdr) p{};
    f.seekg(std::streamoff(h.e_phoff + i * sizeof p));
    f.read(reinterpret_cast<char*>(&p), sizeof p);
    if (p.p_type == PT_LOAD) end = std::max(end, size_t(p.p_offset + p.p_filesz));
  }
  return end;
}

// The fault folders, built once.
struct folders {
  fs::path root, missing, broken, unreadable, unindexed;
  folders() {
    char tmpl[] = "/tmp/qeliconv-faults-XXXXXX";
    root = mkdtemp(tmpl);
    fs::permissions(root, fs::perms(0755));  // open to nobody
    missing = root / "missing";
    link_modules(QEL_MODULE_DIR, missing, "jis_x0212-1990.so");
    broken = root / "broken";
    link_modules(QEL_MODULE_DIR, broken);
    for (const auto& e : fs::directory_iterator(QEL_BUILD_DIR "/bad-modules"))
      fs::create_symlink(e.path(), broken / e.path().filename());
    std::ofstream(broken / "not-elf.so") << "#!/bin/sh\necho this is no shared object\n";
    std::ofstream(broken / "empty.so");
    const std::string koi8 = slurp(fs::path(QEL_MODULE_DIR) / "koi8-r.so");
    const size_t end = segments_end(fs::path(QEL_MODULE_DIR) / "koi8-r.so");
    EXPECT_GT(end, 4096u);
    // Cut in the headers, in the middle of the segments, and one byte short of their end.
    for (const auto& [name, cut] : {std::pair{"truncated", size_t(200)},
                                    {"truncated-half", end / 2},
                                    {"truncated-end", end - 1}})
      std::ofstream(broken / (std::string(name) + ".so"), std::ios::binary) << koi8.substr(0, cut);
    fs::create_directory(broken / "dir.so");
    // A FIFO no one writes: opening it to read would wait for ever.
    EXPECT_EQ(mkfifo((broken / "fifo.so").c_str(), 0644), 0);
    fs::create_symlink("loop-b.so", broken / "loop-a.so");
    fs::create_symlink("loop-a.so", broken / "loop-b.so");
    fs::copy_file(fs::path(QEL_MODULE_DIR) / "koi8-r.so", broken / "locked.so");
    fs::permissions(broken / "locked.so", fs::perms::none);
    unindexed = root / "unindexed";
    link_modules(QEL_MODULE_DIR, unindexed, "", false);
    unreadable = root / "unreadable";
    link_modules(QEL_MODULE_DIR, unreadable);
    fs::permissions(unreadable, fs::perms::none);
  }
  ~folders() {
    fs::permissions(unreadable, fs::perms(0755));
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const folders& dirs() {
  static const folders f;
  return f;
}

// Where the test runs as root, becomes nobody, for whom permissions count.
void drop_root() {
  if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
}

struct child_result {
  bool exited;  // false: killed by a signal
  int status;   // exit status
  std::string output;
};

// Runs `body` in a fork whose host reads `path`; it fails when any expectation in it fails.
child_result in_child(const std::string& path, const std::function<void()>& body,
                      bool as_nobody = false) {
  fs::path log = dirs().root / ("child-" + std::to_string(getpid()) + ".log");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(fd, 1);
    dup2(fd, 2);
    if (as_nobody) drop_root();
    setenv("QELICONV_PATH", path.c_str(), 1);
    body();
    fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  child_result r{WIFEXITED(st), WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(log)};
  fs::remove(log);
  return r;
}

#define EXPECT_CHILD_PASSES(r)                                     \
  do {                                                             \
    child_result r_ = (r);                                         \
    EXPECT_TRUE(r_.exited) << "the child crashed:\n" << r_.output; \
    EXPECT_EQ(r_.status, 0) << r_.output;                          \
  } while (0)

struct command_result {
  bool exited;
  int status;
  std::string out, err;
};

// Runs `qeliconv ARGS` with `input` on its standard input and the modules of `path`.
command_result qeliconv(const std::string& path, const std::string& args,
                        const std::string& input = "", bool as_nobody = false) {
  static int n = 0;
  fs::path base = dirs().root / ("cmd-" + std::to_string(getpid()) + "-" + std::to_string(++n));
  std::ofstream(base.string() + ".in", std::ios::binary) << input;
  for (const char* ext : {".out", ".err"}) {  // writable by nobody too
    std::ofstream(base.string() + ext);
    fs::permissions(base.string() + ext, fs::perms(0666));
  }
  std::string cmd = "QELICONV_PATH='" + path + "' " QEL_COMMAND " " + args + " <'" + base.string() +
                    ".in' >'" + base.string() + ".out' 2>'" + base.string() + ".err'";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (as_nobody) drop_root();
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // The shell reports a signal that killed the command as status 128 + signal.
  bool exited = WIFEXITED(st) && WEXITSTATUS(st) < 128;
  command_result r{exited, WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(base.string() + ".out"),
                   slurp(base.string() + ".err")};
  for (const char* ext : {".in", ".out", ".err"}) fs::remove(base.string() + ext);
  return r;
}

// The converter from `from` to `to` converts `in` to `out`, and nothing stays loaded.
void expect_converts(const char* to, const char* from, std::string in, const std::string& out) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  ASSERT_NE(cd, bad_cd) << from << " to " << to;
  std::string buf(64, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u) << from << " to " << to;
  EXPECT_EQ(buf.substr(0, buf.size() - ol), out) << from << " to " << to;
  EXPECT_EQ(qel_iconv_close(cd), 0);
}

// Opening `name` either way fails with EINVAL, and the reason names `why`.
void expect_refused(const char* name, const std::string& why) {
  SCOPED_TRACE(name);
  for (bool as_source : {true, false}) {
    errno = 0;
    qel_iconv_t cd = as_source ? qel_iconv_open("utf-8", name) : qel_iconv_open(name, "utf-8");
    EXPECT_EQ(cd, bad_cd);
    if (cd != bad_cd) qel_iconv_close(cd);
    EXPECT_EQ(errno, EINVAL);
    const char* reason = qel_iconv_open_reason();
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find(why), std::string::npos) << reason;
  }
  ces_instance* ces = nullptr;
  EXPECT_NE(qel_iconv_ces_open(name, &ces), 0);
  EXPECT_EQ(ces, nullptr);
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u) << "a failed open leaves nothing loaded";
}

// The command refuses `name` with its usual message and a second line giving the reason.
void expect_command_refuses(const std::string& path, const std::string& name,
                            const std::string& why, bool as_nobody = false) {
  SCOPED_TRACE(name);
  for (const std::string& args : {"-f " + name + " -t utf-8", "-f utf-8 -t " + name}) {
    command_result r = qeliconv(path, args, "abc", as_nobody);
    EXPECT_TRUE(r.exited) << "killed: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string first = "qeliconv: unsupported character set: " + name + "\n";
    const std::string second = "qeliconv: " + name + ": ";
    EXPECT_EQ(r.err.substr(0, first.size()), first) << r.err;
    EXPECT_EQ(r.err.substr(first.size(), second.size()), second) << r.err;
    EXPECT_NE(r.err.find(why, first.size()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
}

TEST(faults, a_scheme_whose_table_is_missing_fails_to_open_and_the_rest_works) {
  const std::string path = dirs().missing.string();
  EXPECT_CHILD_PASSES(in_child(path, [] {
    expect_refused("euc-jp", "needs jis_x0212-1990, which is missing");
    expect_refused("EUC-JP", "needs jis_x0212-1990, which is missing");
    expect_converts("iso-8859-1", "utf-8", "caf\xc3\xa9", "caf\xe9");
    expect_converts("utf-8", "gb2312", "\xd6\xd0", "\xe4\xb8\xad");  // an EUC of other tables
    expect_converts("utf-8", "jis_x0208-1983", "\x30\x21", "\xe4\xba\x9c");
    expect_refused("euc-jp", "needs jis_x0212-1990, which is missing");  // again, the same
    errno = 0;
    EXPECT_EQ(qel_iconv_open("utf-8", "jis_x0212-1990"), bad_cd);
    EXPECT_EQ(qel_iconv_open_reason(), nullptr) << "an unknown name has no reason";
    qel_iconv_release_modules();  // modules stay loaded after the last close
    EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
  }));
  expect_command_refuses(path, "euc-jp", "needs jis_x0212-1990, which is missing");
  command_result r = qeliconv(path, "-f utf-8 -t iso-8859-1", "caf\xc3\xa9");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "caf\xe9");
}

// Each broken file of the folder, and what the reason says about it.
const struct {
  const char* name;
  const char* why;
} broken_files[] = {
    {"not-elf", "module file cannot be loaded: it is not an ELF file"},
    {"empty", "module file cannot be loaded: it is not an ELF file"},
    {"truncated", "module file cannot be loaded: it is cut off"},
    {"truncated-half", "module file cannot be loaded: it is cut off"},
    {"truncated-end", "module file cannot be loaded: it is cut off"},
    {"dir", "module file cannot be loaded: it is not a regular file"},
    {"fifo", "module file cannot be loaded: it is not a regular file"},
    {"loop-a", "module file cannot be loaded: Too many levels of symbolic links"},
    {"no-record", "module file is not valid: it exports no iconv_module"},
    {"short-record", "module file is not valid: its iconv_module is not a module record"},
    {"function-record", "module file is not valid: its iconv_module is not a module record"},
    {"wrong-kind", "module file is not valid: its record is of an unknown kind"},
    {"null-body", "module file is not valid: its record has no body"},
    {"wild-body", "module file is not valid: its record points outside any loaded file"},
    {"null-slot", "module file is not valid: its scheme lacks a slot"},
    {"bad-bits", "module file is not valid: its table has codes of an unknown width"},
    {"bad-pointers", "module file is not valid: its table is incomplete"},
    {"needs-scheme", "needs utf-8: module utf-8 is not a table"},
    {"needs-broken", "needs bad-bits: module file is not valid: its table has codes"},
    {"cycle-self", "needs cycle-self: a cycle: cycle-self -> cycle-self"},
    {"cycle-a", "needs cycle-b: needs cycle-a: a cycle: cycle-a -> cycle-b -> cycle-a"},
    {"cycle-b", "needs cycle-a: needs cycle-b: a cycle: cycle-b -> cycle-a -> cycle-b"},
    {"cycle-2", "a cycle: cycle-2 -> cycle-3 -> cycle-1 -> cycle-2"},
};

TEST(faults, broken_module_files_are_refused_with_their_reason_and_the_rest_works) {
  const std::string path = dirs().broken.string();
  EXPECT_CHILD_PASSES(in_child(path, [] {
    // Finding an unknown name and listing load no module, so the broken files cannot crash
    // or block them.
    EXPECT_EQ(qel_iconv_open("utf-8", "no-such-set"), bad_cd);
    EXPECT_EQ(qel_iconv_open_reason(), nullptr);
    size_t listed = 0;
    EXPECT_EQ(
        qel_iconv_list([](const char*, const char* const*, void* n) { ++*static_cast<size_t*>(n); },
                       &listed),
        0);
    EXPECT_GT(listed, 100u);
    for (const auto& f : broken_files) {
      expect_refused(f.name, f.why);
      expect_converts("koi8-r", "utf-8", "\xd0\x96", "\xf6");
    }
    qel_iconv_release_modules();  // modules stay loaded after the last close
    EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
  }));
  for (const auto& f : broken_files) expect_command_refuses(path, f.name, f.why);
  command_result r = qeliconv(path, "-f utf-8 -t no-such-set");
  EXPECT_EQ(r.err, "qeliconv: unsupported character set: no-such-set\n") << "no second line";
}

TEST(faults, an_unreadable_module_file_is_refused) {
  const std::string path = dirs().broken.string();
  EXPECT_CHILD_PASSES(in_child(
      path,
      [] {
        expect_refused("locked", "Permission denied");
        expect_converts("koi8-r", "utf-8", "\xd0\x96", "\xf6");
      },
      true));
  expect_command_refuses(path, "locked", "Permission denied", true);
}

TEST(faults, unreadable_or_absent_folders_are_named_and_the_other_folders_used) {
  const std::string unreadable = dirs().unreadable.string();
  const std::string why = "module folder " + unreadable + " cannot be read: Permission denied";
  EXPECT_CHILD_PASSES(in_child(
      unreadable, [&] { expect_refused("utf-8", why); }, true));
  command_result r = qeliconv(unreadable, "-f iso-8859-1 -t utf-8", "x", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "qeliconv: unsupported character set: iso-8859-1\nqeliconv: iso-8859-1: " + why + "\n");

  // With a readable folder after it, its sets work; a name found nowhere says why.
  const std::string nowhere = (dirs().root / "nowhere").string();
  const std::string path = unreadable + ":" + nowhere + ":" + dirs().missing.string();
  EXPECT_CHILD_PASSES(in_child(
      path,
      [&] {
        expect_converts("iso-8859-1", "utf-8", "caf\xc3\xa9", "caf\xe9");
        expect_refused("no-such-set", why);
      },
      true));
  r = qeliconv(path, "-f utf-8 -t iso-8859-1", "caf\xc3\xa9", true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "caf\xe9");

  EXPECT_CHILD_PASSES(in_child(nowhere + ":" + dirs().missing.string(), [&] {
    expect_refused("no-such-set", "module folder " + nowhere + " cannot be read: No such file");
  }));
}

// A folder without a name index: its modules by their file names and the host's aliases.
TEST(faults, a_folder_without_an_index_finds_file_names_and_aliases) {
  EXPECT_CHILD_PASSES(in_child(dirs().unindexed.string(), [] {
    expect_converts("utf-8", "koi8-r", "\xf6", "\xd0\x96");
    expect_converts("utf-8", "latin1", "\xe9", "\xc3\xa9");  // host/aliases.inc
    errno = 0;
    EXPECT_EQ(qel_iconv_open("utf-8", "csUnicode"), bad_cd) << "a scheme's own list needs the index";
    EXPECT_EQ(errno, EINVAL);
    qel_iconv_release_modules();  // modules stay loaded after the last close
    EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
  }));
}

}  // namespace
