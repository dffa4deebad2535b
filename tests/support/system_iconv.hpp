// SPDX-License-Identifier: MIT
// The system's converters as test oracles: the iconv command and ICU's uconv, run on bytes
// through a temporary file. A converter or pair they lack is reported, so that a test can
// skip with the reason.
#ifndef QELICONV_TESTS_SYSTEM_ICONV_HPP
#define QELICONV_TESTS_SYSTEM_ICONV_HPP

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace system_iconv {

struct result {
  bool ran = false;  // the command exists and knows both names
  bool ok = false;   // it converted all of the input
  std::string out;
  std::string why;  // when not ran
};

inline bool have(const char* command) {
  std::string cmd = std::string("command -v ") + command + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs `tool -f from -t to` (tool: "iconv" or "uconv") over `in`; with `skip`, dropping
// what it cannot convert (iconv -c).
inline result convert(const char* tool, const std::string& from, const std::string& to,
                      const std::string& in, bool skip = false) {
  result r;
  if (!have(tool)) {
    r.why = std::string(tool) + " is not installed";
    return r;
  }
  char path[] = "/tmp/qel-oracle-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    r.why = "no temporary file";
    return r;
  }
  bool written = write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size());
  close(fd);
  if (!written) {
    unlink(path);
    r.why = "cannot write a temporary file";
    return r;
  }
  // uconv stops at the first error only with --callback stop.
  std::string cmd = std::string(tool) + (skip ? " -c" : "") + " -f " + from + " -t " + to +
                    (std::string(tool) == "uconv" ? " --callback stop" : "") + " " + path +
                    " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    r.ran = true;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } else {
    r.why = "cannot run " + cmd;
  }
  unlink(path);
  // A pair the tool does not know fails on empty input too.
  if (r.ran && !r.ok) {
    std::string probe =
        std::string(tool) + " -f " + from + " -t " + to + " </dev/null >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
      r.ran = false;
      r.why = std::string(tool) + " does not convert " + from + " to " + to;
    }
  }
  return r;
}

// Python's codec `codec` reading `in` (decode) or writing it (encode), UTF-8 on the other
// side.
inline result python_codec(const std::string& codec, bool decode, const std::string& in) {
  result r;
  if (!have("python3")) {
    r.why = "python3 is not installed";
    return r;
  }
  char path[] = "/tmp/qel-python-XXXXXX";
  int fd = mkstemp(path);
  bool written = fd >= 0 && write(fd, in.data(), in.size()) == static_cast<ssize_t>(in.size());
  if (fd >= 0) close(fd);
  if (written) {
    std::string expr = decode ? "d.decode('" + codec + "').encode('utf-8')"
                              : "d.decode('utf-8').encode('" + codec + "')";
    std::string cmd = "python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); "
                      "sys.stdout.buffer.write(" + expr + ")\" " + path + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
      int status = pclose(p);
      r.ran = true;
      r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  } else {
    r.why = "cannot write a temporary file";
  }
  unlink(path);
  return r;
}

// UTF-8 to code points, for texts written in the test sources.
inline std::vector<uint32_t> utf8_chars(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t u = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) u = u << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(u);
    i += n;
  }
  return out;
}

}  // namespace system_iconv

#endif
