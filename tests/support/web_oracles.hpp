// SPDX-License-Identifier: MIT
// Python's codecs and node's TextDecoder as test oracles, run on bytes through a temporary
// file. A missing interpreter (or codec) is reported, so that a test can skip with the reason.
#ifndef QELICONV_TESTS_WEB_ORACLES_HPP
#define QELICONV_TESTS_WEB_ORACLES_HPP

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace web_oracles {

struct result {
  bool ran = false;  // the interpreter exists and converted all of the input
  std::string out;
  std::string why;  // when not ran
};

inline bool have(const char* command) {
  std::string cmd = std::string("command -v ") + command + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs `cmd` with `in` as its standard input.
inline result run(const std::string& cmd, const std::string& in) {
  result r;
  char path[] = "/tmp/qel-web-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    r.why = "no temporary file";
    return r;
  }
  bool written = write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size());
  close(fd);
  if (written) {
    if (FILE* p = popen((cmd + " <" + path + " 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
      int status = pclose(p);
      r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!r.ran) r.why = cmd + " failed";
    }
  } else {
    r.why = "cannot write a temporary file";
  }
  unlink(path);
  return r;
}

// Python: bytes in `codec` to UTF-8 (decode) or UTF-8 to `codec` (encode), strict.
inline result python(const std::string& codec, bool decode, const std::string& in) {
  if (!have("python3")) return {false, "", "python3 is not installed"};
  std::string expr = decode ? "d.decode('" + codec + "').encode('utf-8')"
                            : "d.decode('utf-8').encode('" + codec + "')";
  return run("python3 -c \"import sys; d = sys.stdin.buffer.read(); sys.stdout.buffer.write(" +
                 expr + ")\"",
             in);
}

// node's TextDecoder for `label` (replacement mode), its text written as UTF-8.
inline result text_decoder(const std::string& label, const std::string& in) {
  if (!have("node")) return {false, "", "node is not installed"};
  return run(
      "node -e 'const c = []; process.stdin.on(\"data\", d => c.push(d)).on(\"end\", () => "
      "process.stdout.write(new TextDecoder(\"" +
          label + "\").decode(Buffer.concat(c))))'",
      in);
}

}  // namespace web_oracles

#endif
