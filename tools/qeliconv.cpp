// qeliconv: converts text from one character set to another, like iconv(1).
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t chunk = 64 * 1024;
const char* const default_code = "utf-8";

void usage(FILE* to) {
  std::fputs(
      "Usage: qeliconv [-c] [-f FROM] [-t TO] [-o OUTPUT] [FILE...]\n"
      "       qeliconv -l\n"
      "Converts the text of each FILE (standard input when none or '-') from the\n"
      "character set FROM to TO (both utf-8 when not given) and writes it to OUTPUT\n"
      "(standard output when not given).\n"
      "\n"
      "  -f, --from-code=NAME   character set of the input\n"
      "  -t, --to-code=NAME     character set of the output\n"
      "  -c                     drop characters that cannot be converted\n"
      "  -o, --output=FILE      write the output to FILE\n"
      "  -l, --list             list the character sets and their other names\n"
      "      --help             show this help\n"
      "      --version          show the version\n",
      to);
}

void print_set(const char* name, const char* const* aliases, void*) {
  std::string line = name;
  for (const char* const* a = aliases; *a; ++a) line += std::string(", ") + *a;
  std::puts(line.c_str());
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

struct job {
  qel_iconv_t cd;
  const char* to_name;
  bool skip;
  int out_fd;
  size_t dropped = 0;
  bool write_failed = false;
};

// Writes `out[0..used)` and resets `used`.
void drain(job& j, std::vector<char>& out, size_t& used) {
  if (used && !j.write_failed && !write_all(j.out_fd, out.data(), used)) {
    std::fprintf(stderr, "qeliconv: write error: %s\n", std::strerror(errno));
    j.write_failed = true;
  }
  used = 0;
}

// Closes any open state of the target into the output (also after an error, so that what
// was converted is complete text).
void finish(job& j, std::vector<char>& out, size_t& used) {
  for (;;) {
    char* o = out.data() + used;
    size_t oleft = out.size() - used;
    size_t r = qel_iconv(j.cd, nullptr, nullptr, &o, &oleft);
    used = out.size() - oleft;
    if (r != size_t(-1) || errno != E2BIG) break;
    drain(j, out, used);
  }
  drain(j, out, used);
}

// Converts one input; false after a conversion error that stops it.
bool convert(job& j, int in_fd, const char* label) {
  std::vector<char> in(chunk * 2), out(chunk * 4);
  size_t have = 0, used = 0;
  unsigned long long offset = 0;  // input bytes before in[0]
  bool eof = false;
  qel_iconv_status status{};
  unsigned flags = j.skip ? QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED : 0;

  for (;;) {
    if (!eof && have < chunk) {
      ssize_t r = read(in_fd, in.data() + have, in.size() - have);
      if (r < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "qeliconv: %s: %s\n", label, std::strerror(errno));
        finish(j, out, used);
        return false;
      }
      if (r == 0) eof = true;
      have += size_t(r);
    }
    char* ip = in.data();
    size_t ileft = have;
    char* op = out.data() + used;
    size_t oleft = out.size() - used;
    size_t r = qel_iconv_ex(j.cd, &ip, &ileft, &op, &oleft, flags, &status);
    int err = r == size_t(-1) ? errno : 0;
    used = out.size() - oleft;
    size_t consumed = have - ileft;
    unsigned long long pos = offset + consumed;
    std::memmove(in.data(), ip, ileft);
    have = ileft;
    offset = pos;

    if (err == E2BIG || used > chunk * 3) drain(j, out, used);
    if (err == EILSEQ) {
      drain(j, out, used);
      finish(j, out, used);
      if (status.ucs != 0xFFFE)
        std::fprintf(stderr, "qeliconv: %s: character U+%04X at byte %llu is not representable in %s\n",
                     label, unsigned(status.ucs), pos, j.to_name);
      else
        std::fprintf(stderr, "qeliconv: %s: invalid input at byte %llu\n", label, pos);
      return false;
    }
    // A character longer than the whole buffer is no character any scheme here has.
    if (err == EINVAL && (eof || (consumed == 0 && have == in.size()))) {
      finish(j, out, used);
      std::fprintf(stderr, "qeliconv: %s: incomplete character at end of input (byte %llu)\n",
                   label, pos);
      return false;
    }
    if (eof && have == 0) break;
  }
  j.dropped += status.skipped;
  finish(j, out, used);
  return !j.write_failed;
}

}  // namespace

int main(int argc, char** argv) {
  const char* from = default_code;
  const char* to = default_code;
  const char* output = nullptr;
  bool skip = false, list = false;
  std::vector<const char*> files;

  auto value = [&](int& i, const char* arg, const char* lopt) -> const char* {
    size_t n = std::strlen(lopt);
    if (std::strncmp(arg, lopt, n) == 0 && arg[n] == '=') return arg + n + 1;
    if (arg[1] != '-' && arg[2]) return arg + 2;  // -fNAME
    if (i + 1 < argc) return argv[++i];
    std::fprintf(stderr, "qeliconv: option %s needs a value\n", arg);
    std::exit(1);
  };
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options || a[0] != '-' || a[1] == '\0') {
      files.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      options = false;
    } else if (a[1] == 'f') {
      from = value(i, a, "--from-code");
    } else if (std::strncmp(a, "--from-code", 11) == 0) {
      from = value(i, a, "--from-code");
    } else if (a[1] == 't') {
      to = value(i, a, "--to-code");
    } else if (std::strncmp(a, "--to-code", 9) == 0) {
      to = value(i, a, "--to-code");
    } else if (a[1] == 'o') {
      output = value(i, a, "--output");
    } else if (std::strncmp(a, "--output", 8) == 0) {
      output = value(i, a, "--output");
    } else if (std::strcmp(a, "-c") == 0) {
      skip = true;
    } else if (std::strcmp(a, "-l") == 0 || std::strcmp(a, "--list") == 0) {
      list = true;
    } else if (std::strcmp(a, "--help") == 0) {
      usage(stdout);
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      std::printf("qeliconv %s\n", QEL_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "qeliconv: unknown option %s\n", a);
      usage(stderr);
      return 1;
    }
  }
  if (list) return qel_iconv_list(print_set, nullptr) == 0 ? 0 : 1;

  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    qel_iconv_t probe = qel_iconv_open(from, from);
    const char* bad = probe == reinterpret_cast<qel_iconv_t>(-1) ? from : to;
    if (probe != reinterpret_cast<qel_iconv_t>(-1)) qel_iconv_close(probe);
    std::fprintf(stderr, "qeliconv: unsupported character set: %s\n", bad);
    return 1;
  }

  int out_fd = STDOUT_FILENO;
  if (output) {
    out_fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", output, std::strerror(errno));
      return 1;
    }
  }
  if (files.empty()) files.push_back("-");

  job j{cd, to, skip, out_fd};
  bool ok = true;
  for (const char* f : files) {
    bool is_stdin = std::strcmp(f, "-") == 0;
    int fd = is_stdin ? STDIN_FILENO : open(f, O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", f, std::strerror(errno));
      ok = false;
      continue;
    }
    bool done = convert(j, fd, f);
    if (!is_stdin) close(fd);
    if (!done) {
      ok = false;
      break;
    }
  }
  qel_iconv_close(cd);
  if (output && close(out_fd) != 0) ok = false;
  return ok && j.dropped == 0 ? 0 : 1;
}
