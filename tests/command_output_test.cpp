// SPDX-License-Identifier: MIT
// The command never loses a file: -o OUTPUT is replaced only at the end, stays untouched
// when nothing could be read, may be an input, is never emptied before it is read, and its
// temporary file goes with any signal that ends the command; inputs that shrink or cannot be
// mapped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

const std::string dir = temp_folder("output");

run_result sh(const std::string& line) { return run_in(dir, line); }

mode_t mode_of(const std::string& path) {
  struct stat st {};
  stat((dir + "/" + path).c_str(), &st);
  return st.st_mode & 07777;
}

// No temporary file is left behind, whatever happened.
void no_leftovers() {
  auto r = sh("ls -a | grep -c qeliconv- || true");
  EXPECT_EQ(r.out, "0\n") << "a temporary file was left";
}

TEST(output, the_same_file_in_and_out) {
  write_file(dir + "/t.txt", "caf\xe9\n");
  auto r = sh("qeliconv -f latin1 -t utf-8 -o t.txt t.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir + "/t.txt"), "caf\xc3\xa9\n");
  // Twice the same input into it, and it read as it was before.
  r = sh("qeliconv -f utf-8 -t utf-8 -o t.txt t.txt t.txt");
  EXPECT_EQ(slurp(dir + "/t.txt"), "caf\xc3\xa9\ncaf\xc3\xa9\n");
  no_leftovers();
}

TEST(output, untouched_when_no_input_could_be_opened) {
  write_file(dir + "/out.txt", "precious\n");
  auto r = sh("qeliconv -f latin1 -o out.txt typo.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: typo.txt: No such file or directory\n");
  EXPECT_EQ(slurp(dir + "/out.txt"), "precious\n");
  // One input that opens is enough to write it.
  write_file(dir + "/good.txt", "fine\n");
  r = sh("qeliconv -o out.txt typo.txt good.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(dir + "/out.txt"), "fine\n");
  no_leftovers();
}

TEST(output, keeps_the_mode_and_the_converted_part) {
  write_file(dir + "/kept.txt", "old\n");
  chmod((dir + "/kept.txt").c_str(), 0640);
  write_file(dir + "/bad.txt", "ab\x80z");
  auto r = sh("qeliconv -f us-ascii -t utf-8 -o kept.txt bad.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: bad.txt: invalid input at byte 2\n");
  EXPECT_EQ(slurp(dir + "/kept.txt"), "ab") << "what came before the error, as on a terminal";
  EXPECT_EQ(mode_of("kept.txt"), 0640u);
  // A new file gets the usual mode, from the umask.
  r = sh("umask 027; echo new | qeliconv -o new.txt");
  EXPECT_EQ(mode_of("new.txt"), 0640u);
  // A symbolic link keeps pointing at its file, which gets the output.
  write_file(dir + "/real.txt", "old\n");
  r = sh("ln -sf real.txt link.txt && echo new | qeliconv -o link.txt && readlink link.txt");
  EXPECT_EQ(r.out, "real.txt\n");
  EXPECT_EQ(slurp(dir + "/real.txt"), "new\n");
  no_leftovers();
}

TEST(output, a_write_error_leaves_output_as_it_was) {
  write_file(dir + "/big.txt", std::string(1 << 20, 'a'));
  write_file(dir + "/full.txt", "precious\n");
  // A file size limit stands in for a full disk: the same failed write.
  auto r = sh("trap '' XFSZ; ulimit -f 64; qeliconv -o full.txt big.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: write error: File too large\n");
  EXPECT_EQ(slurp(dir + "/full.txt"), "precious\n");
  no_leftovers();
  // A device is written directly, and its failure is said too.
  r = sh("qeliconv -o /dev/full big.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qeliconv: write error: No space left on device\n");
}

TEST(output, non_regular_outputs_are_written_directly) {
  auto r = sh("echo abc | qeliconv -o -");
  EXPECT_EQ(r.out, "abc\n");
  r = sh("rm -f fifo; mkfifo fifo; cat fifo >got & echo abc | qeliconv -o fifo; wait; cat got");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "abc\n");
  no_leftovers();
}

// After `before`, the command with the FIFO `slow` as its input and `output` as its output,
// stopped in the middle of it, its temporary file made; then `then`, then the end of its input;
// prints its status. Job control gives the command the default actions of SIGINT and SIGQUIT,
// which a shell's background jobs ignore.
run_result stopped_midway(const std::string& before, const std::string& then,
                          const std::string& output = "sig.txt") {
  return sh(before + "; ulimit -c 0; rm -f slow " + output +
            "; mkfifo slow; set -m; QELICONV_PATH=" QEL_MODULE_DIR " " QEL_COMMAND " -o " + output +
            " slow & pid=$!; set +m; exec 4>slow; echo abc >&4; "
            "for i in $(seq 1000); do ls *.qeliconv-* >/dev/null 2>&1 && break; sleep 0.01; "
            "done; " +
            then + "; exec 4>&-; wait $pid; echo $?");
}

TEST(output, every_signal_that_ends_the_command_removes_the_temporary_file) {
  struct {
    const char* name;
    int number;
  } const signals[] = {{"HUP", SIGHUP},   {"INT", SIGINT},          {"QUIT", SIGQUIT},
                       {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},        {"TERM", SIGTERM},
                       {"USR1", SIGUSR1}, {"USR2", SIGUSR2},        {"XFSZ", SIGXFSZ},
                       {"XCPU", SIGXCPU}, {"VTALRM", SIGVTALRM},    {"PROF", SIGPROF},
                       {"SYS", SIGSYS},   {"RTMIN+1", SIGRTMIN + 1}};
  for (const auto& s : signals) {
    auto r = stopped_midway(":", std::string("kill -") + s.name + " $pid");
    EXPECT_EQ(r.out, std::to_string(128 + s.number) + "\n") << "SIG" << s.name << ": " << r.err;
    no_leftovers();
  }
  // One that was ignored when the command started stays ignored (nohup).
  auto r = stopped_midway("trap '' HUP", "kill -HUP $pid");
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(slurp(dir + "/sig.txt"), "abc\n");
  no_leftovers();
}

TEST(output, a_file_size_limit_ends_the_command_without_a_trace) {
  write_file(dir + "/large.txt", std::string(1 << 20, 'a'));
  write_file(dir + "/limited.txt", "precious\n");
  auto r = sh("ulimit -c 0; ulimit -f 64; qeliconv -o limited.txt large.txt; echo $?");
  EXPECT_EQ(r.out, std::to_string(128 + SIGXFSZ) + "\n");
  EXPECT_EQ(slurp(dir + "/limited.txt"), "precious\n");
  no_leftovers();
}

TEST(output, a_long_name_still_gets_a_temporary_file) {
  // The temporary file's name is cut to fit the folder's limit (255 bytes on most file
  // systems); ".qeliconv-XXXXXX" is 16 bytes.
  const size_t limit = size_t(pathconf(dir.c_str(), _PC_NAME_MAX));
  ASSERT_GT(limit, 16u);
  for (size_t length : {limit - 16, limit - 15, limit}) {
    const std::string name(length, 'n');
    write_file(dir + "/" + name, "caf\xe9\n");
    auto r = sh("qeliconv -f latin1 -t utf-8 -o " + name + " " + name);
    EXPECT_EQ(r.status, 0) << length << " bytes: " << r.err;
    EXPECT_EQ(slurp(dir + "/" + name), "caf\xc3\xa9\n") << length << " bytes";
    no_leftovers();
    unlink((dir + "/" + name).c_str());
  }
  // Cut between characters: the name stays UTF-8 (here the cut would fall inside an e acute).
  std::string accents = "xx";
  while (accents.size() + 2 <= limit) accents += "\xc3\xa9";
  auto r = stopped_midway(
      ":", "printf '%s\\n' *.qeliconv-* | qeliconv -f utf-8 -t utf-16 >/dev/null && echo whole",
      accents);
  EXPECT_EQ(r.out, "whole\n0\n") << r.err;
  EXPECT_EQ(slurp(dir + "/" + accents), "abc\n");
  no_leftovers();
}

// A folder the user may not create files in, with a file in it they may write: as root, the
// command runs as nobody in a folder of root's; otherwise the folder is made read-only.
TEST(output, an_input_is_never_emptied_where_no_temporary_file_can_be_made) {
  const std::string locked = dir + "/locked";
  mkdir(locked.c_str(), 0755);
  const bool root = geteuid() == 0;
  if (root && std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "setpriv (util-linux) is needed to run the command as another user";
  const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string cmd = "cd locked && QELICONV_PATH=" QEL_MODULE_DIR " " + as +
                          QEL_COMMAND " -f latin1 -t utf-8 -o f ";
  const std::string refused =
      "qeliconv: f: also an input, and no temporary file can be made beside it (Permission "
      "denied): write the output to another file\n";
  for (const char* f : {"f", "g", "hard"}) {
    write_file(locked + "/" + f, "caf\xe9\n");
    if (root) chown((locked + "/" + f).c_str(), 65534, 65534);
  }
  unlink((locked + "/hard").c_str());
  link((locked + "/f").c_str(), (locked + "/hard").c_str());
  if (!root) chmod(locked.c_str(), 0555);
  // Converted as the system iconv would, this would be the text; written in place, nothing.
  for (const char* inputs : {"f", "<f", "hard", "g f"}) {
    auto r = sh(cmd + inputs);
    EXPECT_EQ(r.status, 1) << inputs;
    EXPECT_EQ(r.err, refused) << inputs;
    EXPECT_EQ(slurp(locked + "/f"), "caf\xe9\n") << inputs;
  }
  // An output that is no input is written in place, as a redirection would write it.
  auto r = sh(cmd + "g");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(locked + "/f"), "caf\xc3\xa9\n");
  chmod(locked.c_str(), 0755);
  r = sh("ls -a locked | grep -c qeliconv- || true");
  EXPECT_EQ(r.out, "0\n");
}

TEST(input, a_file_that_shrinks_while_read_is_a_read_error) {
  // The command writes into a FIFO nobody reads yet, so it stops early in the file; the
  // file is cut there, then the rest of the output is read.
  auto r =
      sh("head -c 8388608 /dev/zero >shrink.bin; rm -f pipe; mkfifo pipe; "
         "qeliconv -f latin1 -t utf-8 -o pipe shrink.bin 2>cmd.err & pid=$!; exec 3<pipe; "
         "head -c 1 <&3 >/dev/null; truncate -s 1000 shrink.bin; cat <&3 >/dev/null; wait $pid; "
         "echo $?; cat cmd.err");
  EXPECT_EQ(r.out, "1\nqeliconv: shrink.bin: file changed while being read\n");
}

TEST(input, files_that_cannot_be_mapped_are_read) {
  auto r = sh("qeliconv -f latin1 -t utf-8 /proc/version > a; cat /proc/version > b; cmp a b");
  EXPECT_EQ(r.status, 0) << r.err;
  r = sh("qeliconv /sys/kernel/mm/transparent_hugepage/enabled /proc/self/status | grep -c .");
  EXPECT_EQ(r.err, "");
}

}  // namespace
