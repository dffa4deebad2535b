// SPDX-License-Identifier: MIT
// Running the qeliconv command as a shell user would, for the tests of its behaviour.
#ifndef QELICONV_TESTS_COMMAND_RUNNER_HPP
#define QELICONV_TESTS_COMMAND_RUNNER_HPP

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::test {

struct run_result {
  int status;  // exit status, or 128 + the signal that ended the shell
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh folder for one test program's files, readable by every user.
inline std::string temp_folder(const std::string& tag) {
  std::string tmpl = "/tmp/qeliconv-" + tag + "-XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  chmod(dir.c_str(), 0755);
  return dir;
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Runs the bash command line `line` in `dir`, its output and errors to dir/out and dir/err.
// In the line, `qeliconv` is the built command, finding its modules in `module_path`.
inline run_result run_in(const std::string& dir, const std::string& line,
                         const std::string& module_path = QEL_MODULE_DIR) {
  std::string script = "cd " + dir + " && qeliconv() { QELICONV_PATH=" + module_path +
                       " " QEL_COMMAND " \"$@\"; }; { " + line + "; } >out 2>err";
  std::string quoted;  // the script as one single-quoted word
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  int st = std::system(("bash -c '" + quoted + "'").c_str());
  int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return {status, slurp(dir + "/out"), slurp(dir + "/err")};
}

}  // namespace qel::test

#endif
