// qeliconv: converts text from one character set to another, like iconv(1).
#include <fcntl.h>
#include <qeliconv/qeliconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The unit the loop's buffers are sized in: the read buffer holds two chunks (128 KiB) and is
// topped up while it has less than one, and the output buffer holds four (256 KiB) and is drained
// once more than three are used. Each pass of convert therefore starts with at least 64 KiB of
// output room.
constexpr size_t chunk = 64 * 1024;
const char* const default_code = "utf-8";

void usage(FILE* to) {
  std::fputs(
      "Usage: qeliconv [-c] [-s] [--replace[=TEXT]] [--verbose] [-f FROM] [-t TO[//IGNORE]]\n"
      "                [-o OUTPUT] [FILE...]\n"
      "       qeliconv -l\n"
      "Converts the text of each FILE (standard input when none or '-') from the\n"
      "character set FROM to TO (both utf-8 when not given) and writes it to OUTPUT\n"
      "(standard output when not given).\n"
      "\n"
      "  -f, --from-code=NAME   character set of the input\n"
      "  -t, --to-code=NAME     character set of the output; NAME//IGNORE is -c\n"
      "  -c                     drop characters that cannot be converted\n"
      "      --replace[=TEXT]   write TEXT (UTF-8, default '?') in their place instead\n"
      "  -s, --silent           no messages about the input's characters\n"
      "      --verbose          print each input's name to standard error\n"
      "  -o, --output=FILE      write the output to FILE\n"
      "  -l, --list             list the character sets and their other names\n"
      "      --help             show this help\n"
      "      --version          show the version\n",
      to);
}

// Callback for qel_iconv_list. `aliases` ends with a null pointer, so a set without aliases prints
// its name alone and others print as "name, alias, alias".
void print_set(const char* name, const char* const* aliases, void*) {
  std::string line = name;
  for (const char* const* a = aliases; *a; ++a) line += std::string(", ") + *a;
  std::puts(line.c_str());
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, on a pipe for example, so the loop goes on from where
    // it stopped. On failure errno is still the one write set, which drain prints.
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

// One job serves all input files of a run, so its counts are totals over them. It owns nothing:
// main opens and closes both `cd` and `out_fd`.
struct job {
  qel_iconv_t cd;
  // Used in messages; points into a string of main that outlives the job.
  const char* to_name;
  bool skip;
  bool replace;
  bool silent;
  int out_fd;
  size_t dropped = 0;
  size_t replaced = 0;
  // Stays set once a write has failed: drain then discards its bytes, convert returns false and
  // main stops.
  bool write_failed = false;
};

// Writes `out[0..used)` and resets `used`.
void drain(job& j, std::vector<char>& out, size_t& used) {
  if (used && !j.write_failed && !write_all(j.out_fd, out.data(), used)) {
    std::fprintf(stderr, "qeliconv: write error: %s\n", std::strerror(errno));
    j.write_failed = true;
  }
  // Reset after a failed write too, so a caller gets an empty buffer either way; the retry loop in
  // finish depends on that.
  used = 0;
}

// Closes any open state of the target into the output (also after an error, so that what
// was converted is complete text).
void finish(job& j, std::vector<char>& out, size_t& used) {
  for (;;) {
    char* o = out.data() + used;
    size_t oleft = out.size() - used;
    // A null input asks the converter to return to its initial state and write whatever bytes that
    // takes, such as the escape back to ASCII in ISO-2022-JP. This also leaves `cd` ready for the
    // next file. E2BIG means the bytes did not fit, so the buffer is drained and the call
    // repeated.
    size_t r = qel_iconv(j.cd, nullptr, nullptr, &o, &oleft);
    used = out.size() - oleft;
    if (r != size_t(-1) || errno != E2BIG) break;
    drain(j, out, used);
  }
  drain(j, out, used);
}

// The input as a window of bytes: a regular file is mapped a window at a time (no copy,
// and only the window is resident), anything else is read into a buffer.
class input {
 public:
  // Does not take over `fd`; the caller closes it. An empty regular file goes the read way, since
  // mmap refuses a length of zero and some special files report size 0 yet have content. The size
  // is taken once, here, so a mapped file that grows later is converted up to this size.
  explicit input(int fd) : fd_(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      mapped_ = true;
      file_size_ = static_cast<unsigned long long>(st.st_size);
    } else {
      buffer_.resize(chunk * 2);
    }
  }
  ~input() { unmap(); }

  // Makes more input visible when there is room for it (`more`: the visible bytes end inside
  // a character); false with errno on failure.
  bool fill(bool more) {
    if (mapped_) {
      // The mapping is kept while less than half of it is consumed and at least a chunk is still
      // visible, which keeps mmap calls few. `more` overrides this, because the character at the
      // end needs bytes beyond the window.
      bool enough = map_ && !more && pos_ - map_start_ < window / 2 && size() >= chunk;
      if (at_end() || enough) return true;
      unmap();
      // mmap wants a page-aligned offset, so the start is rounded down: at position 1050000 the
      // window starts at 1048576 and data() points 1424 bytes into it.
      map_start_ = pos_ & ~static_cast<unsigned long long>(page - 1);
      map_len_ = static_cast<size_t>(std::min<unsigned long long>(window, file_size_ - map_start_));
      void* m = mmap(nullptr, map_len_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_,
                     static_cast<off_t>(map_start_));
      // `map_` is still null here after unmap, so the destructor does not unmap a failed window.
      if (m == MAP_FAILED) return false;
      map_ = static_cast<const char*>(m);
      return true;
    }
    // Reads until a whole chunk is there or the input ends, so a slow pipe or terminal is waited
    // for. A read of zero bytes marks the end.
    while (!eof_ && have_ < chunk) {
      ssize_t r = read(fd_, buffer_.data() + have_, buffer_.size() - have_);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) eof_ = true;
      have_ += size_t(r);
    }
    return true;
  }
  // The pointer holds until the next consume or fill, which may move the buffer's bytes or replace
  // the mapping.
  const char* data() const { return mapped_ ? map_ + (pos_ - map_start_) : buffer_.data(); }
  size_t size() const { return mapped_ ? size_t(map_start_ + map_len_ - pos_) : have_; }
  // All the input there is, is visible.
  bool at_end() const { return mapped_ ? map_ && map_start_ + map_len_ == file_size_ : eof_; }
  // The visible bytes cannot grow before some are consumed.
  bool full() const { return mapped_ ? size() + page >= window : have_ == buffer_.size(); }
  unsigned long long position() const { return pos_; }
  // `n` must not exceed size(). A mapping just moves the position; the buffer shifts its unread
  // rest to the front, making room for the next read.
  void consume(size_t n) {
    pos_ += n;
    if (!mapped_) {
      std::memmove(buffer_.data(), buffer_.data() + n, have_ - n);
      have_ -= n;
    }
  }

 private:
  static constexpr size_t window = 2 * 1024 * 1024;
  static constexpr size_t page = 4096;
  void unmap() {
    if (map_) munmap(const_cast<char*>(map_), map_len_);
    map_ = nullptr;
  }
  int fd_;
  bool mapped_ = false, eof_ = false;
  // `pos_` counts bytes consumed since the start of the input in both modes, which is what the
  // error messages give.
  unsigned long long file_size_ = 0, pos_ = 0, map_start_ = 0;
  const char* map_ = nullptr;
  size_t map_len_ = 0, have_ = 0;
  std::vector<char> buffer_;
};

// Converts one input; false after a conversion error that stops it.
bool convert(job& j, int in_fd, const char* label) {
  input in(in_fd);
  std::vector<char> out(chunk * 4);
  size_t used = 0;
  // Zeroed once per input and handed to each call; its counts join the job's totals once, when
  // convert returns.
  qel_iconv_status status{};
  // --replace wins when -c is given as well: the skip flags are then not passed.
  unsigned flags = j.replace ? QEL_ICONV_REPLACE
                   : j.skip  ? QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED
                             : 0;
  // What was dropped or replaced counts also when an error stops the input.
  struct account {
    job& j;
    qel_iconv_status& st;
    // Runs at each return below. `counted` is declared after `status`, so it is destroyed first
    // and its reference is still valid.
    ~account() {
      j.dropped += st.skipped;
      j.replaced += st.replaced;
    }
  } counted{j, status};

  for (bool more = false;;) {
    if (!in.fill(more)) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", label, std::strerror(errno));
      finish(j, out, used);
      return false;
    }
    // The cast only fits the iconv-style signature; a mapped window is read-only memory and must
    // not be written through this pointer.
    char* ip = const_cast<char*>(in.data());
    size_t have = in.size(), ileft = have;
    char* op = out.data() + used;
    size_t oleft = out.size() - used;
    // Set only when the visible bytes reach the end of the input; before that, a character cut at
    // the window's edge must count as unfinished, not as wrong.
    unsigned end = in.at_end() ? QEL_ICONV_END_OF_INPUT : 0;
    size_t r = qel_iconv_ex(j.cd, &ip, &ileft, &op, &oleft, flags | end, &status);
    // errno is saved at once, before drain or a message can change it.
    int err = r == size_t(-1) ? errno : 0;
    used = out.size() - oleft;
    size_t consumed = have - ileft;
    in.consume(consumed);
    // Taken after consume, so it is the offset of the first byte not converted.
    unsigned long long pos = in.position();

    if (err == E2BIG || used > chunk * 3) drain(j, out, used);
    if (j.write_failed) return false;  // reported by drain; converting on would be lost work
    if (err == EILSEQ) {
      drain(j, out, used);
      finish(j, out, used);
      if (j.silent) return false;
      // 0xFFFE in `ucs` marks invalid input; another value is the character the target lacks.
      if (status.ucs != 0xFFFE)
        std::fprintf(stderr,
                     "qeliconv: %s: character U+%04X at byte %llu is not representable in %s\n",
                     label, unsigned(status.ucs), pos, j.to_name);
      else
        std::fprintf(stderr, "qeliconv: %s: invalid input at byte %llu\n", label, pos);
      return false;
    }
    // A character longer than the whole window is no character any scheme here has.
    if (err == EINVAL && (in.at_end() || (consumed == 0 && in.full()))) {
      finish(j, out, used);
      if (!j.silent)
        std::fprintf(stderr, "qeliconv: %s: incomplete character at end of input (byte %llu)\n",
                     label, pos);
      return false;
    }
    // Reached also after E2BIG, where unread input remains and the loop goes round with the
    // drained buffer.
    if (in.at_end() && in.size() == 0) break;
    // EINVAL means the window ends inside a character, so the next fill must bring in more bytes
    // even if it would otherwise keep the window.
    more = err == EINVAL;
  }
  finish(j, out, used);
  return !j.write_failed;
}

// Splits NAME//SUFFIX//...: IGNORE (on TO) is -c; an empty suffix is allowed, as iconv
// allows it. TRANSLIT is refused rather than taken as a promise this command cannot keep.
bool split_suffixes(const char* arg, bool is_to, std::string& name, bool& skip) {
  // For "latin1//ignore//" the name is "latin1", the first suffix is the 6 bytes from offset 8,
  // compared as "IGNORE", and the second is empty and accepted. `skip` is set but not cleared, so
  // an earlier -c stays in force.
  std::string all = arg;
  size_t at = all.find("//");
  name = all.substr(0, at);
  while (at != std::string::npos) {
    size_t next = all.find("//", at + 2);
    std::string suffix = all.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    for (char& c : suffix)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (suffix == "IGNORE" && is_to) {
      skip = true;
    } else if (suffix == "TRANSLIT" && is_to) {
      std::fprintf(stderr,
                   "qeliconv: %s: //TRANSLIT is not supported (no transliteration); use "
                   "--replace or //IGNORE\n",
                   arg);
      return false;
    } else if (!suffix.empty()) {
      std::fprintf(stderr, "qeliconv: %s: unknown suffix //%s\n", arg, suffix.c_str());
      return false;
    }
    at = next;
  }
  return true;
}

// UTF-8 to values, strictly (no overlong forms, surrogates or values above U+10FFFF).
bool utf8_values(const char* s, std::vector<uint32_t>& out) {
  auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    // The number of continuation bytes, from the lead byte. 0xC0 and 0xC1 could only start
    // overlong forms, and 0xF5 and up lie beyond U+10FFFF, so both are refused here.
    int n = c < 0x80                ? 0
            : c >= 0xC2 && c < 0xE0 ? 1
            : c >= 0xE0 && c < 0xF0 ? 2
            : c >= 0xF0 && c < 0xF5 ? 3
                                    : -1;
    if (n < 0) return false;
    // The mask keeps the lead's value bits: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. For C3 A9, 0xC3
    // gives 3, and 3 << 6 | 0x29 is 0xE9.
    uint32_t u = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      // The terminating zero fails this test too, so a sequence cut short does not read past the
      // end of the string.
      if ((p[k] & 0xC0) != 0x80) return false;
      u = u << 6 | (p[k] & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Catches what the lead byte alone cannot: E0 80 80 gives 0, below the 0x800 that three bytes
    // must reach, and F4 90 80 80 gives 0x110000.
    if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) return false;
    out.push_back(u);
    p += n + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* from = default_code;
  const char* to = default_code;
  const char* output = nullptr;
  bool skip = false, list = false, silent = false, verbose = false;
  const char* replace = nullptr;  // the text of --replace, UTF-8
  std::vector<const char*> files;

  // Finds an option's value in the forms --name=VALUE, -xVALUE, or the next argument, which it
  // consumes by advancing the caller's `i`. The result points into argv. Exits with status 1 when
  // no argument is left.
  auto value = [&](int& i, const char* arg, const char* lopt) -> const char* {
    size_t n = std::strlen(lopt);
    if (std::strncmp(arg, lopt, n) == 0 && arg[n] == '=') return arg + n + 1;
    // Without the test for a second dash, "--from-code NAME" would yield "from-code" as its value.
    if (arg[1] != '-' && arg[2]) return arg + 2;  // -fNAME
    if (i + 1 < argc) return argv[++i];
    std::fprintf(stderr, "qeliconv: option %s needs a value\n", arg);
    std::exit(1);
  };
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" counts as a file, meaning standard input, and after "--" everything does. Files
    // and options may be mixed.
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
    } else if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "--silent") == 0) {
      silent = true;
    } else if (std::strcmp(a, "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(a, "--replace") == 0) {
      replace = "?";
    } else if (std::strncmp(a, "--replace=", 10) == 0) {
      // Any non-null pointer turns replacing on, so "--replace=" does so with an empty text.
      replace = a + 10;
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

  std::string to_name, from_name;
  if (!split_suffixes(to, true, to_name, skip) || !split_suffixes(from, false, from_name, skip))
    return 1;
  // From here on both names are free of suffixes; the strings live until main returns, as the job
  // keeps `to`.
  to = to_name.c_str();
  from = from_name.c_str();
  std::vector<uint32_t> replacement;
  if (replace && !utf8_values(replace, replacement)) {
    std::fprintf(stderr, "qeliconv: --replace: the text is not valid UTF-8\n");
    return 1;
  }

  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    // A failed open does not tell which name is at fault, so FROM is opened to itself: if that
    // fails too it is named, otherwise TO is.
    qel_iconv_t probe = qel_iconv_open(from, from);
    const char* bad = probe == reinterpret_cast<qel_iconv_t>(-1) ? from : to;
    if (probe != reinterpret_cast<qel_iconv_t>(-1)) qel_iconv_close(probe);
    std::fprintf(stderr, "qeliconv: unsupported character set: %s\n", bad);
    // Opened once more for the reason, when its module file exists but cannot be used.
    ces_instance* ces = nullptr;
    if (qel_iconv_ces_open(bad, &ces) == 0)
      qel_iconv_ces_close(ces);
    else if (const char* why = qel_iconv_open_reason())
      std::fprintf(stderr, "qeliconv: %s: %s\n", bad, why);
    return 1;
  }

  if (replace) {
    // Returns the error code itself rather than setting errno.
    int err = qel_iconv_set_replacement(cd, replacement.data(), replacement.size());
    if (err) {
      std::fprintf(stderr, "qeliconv: the replacement \"%s\" %s\n", replace,
                   err == EILSEQ ? (std::string("cannot be written in ") + to).c_str()
                                 : "is too long or holds a value that is no character");
      qel_iconv_close(cd);
      return 1;
    }
  }

  int out_fd = STDOUT_FILENO;
  // Opened only after the names and the replacement have been accepted, because O_TRUNC empties an
  // existing file and a mistyped option should not cost its content.
  if (output) {
    out_fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", output, std::strerror(errno));
      qel_iconv_close(cd);
      return 1;
    }
  }
  if (files.empty()) files.push_back("-");

  job j{cd, to, skip, replace != nullptr, silent, out_fd};
  bool ok = true;
  for (const char* f : files) {
    bool is_stdin = std::strcmp(f, "-") == 0;
    int fd = is_stdin ? STDIN_FILENO : open(f, O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", f, std::strerror(errno));
      ok = false;
      // A file that cannot be opened is passed over and the rest are converted, while a conversion
      // or write error below ends the run. Both give exit status 1.
      continue;
    }
    if (verbose) std::fprintf(stderr, "%s:\n", f);
    bool done = convert(j, fd, f);
    if (!is_stdin) close(fd);
    if (!done) {
      ok = false;
      break;
    }
  }
  qel_iconv_close(cd);
  // close can report a write error the system had put off, so its result counts towards the exit
  // status. Standard output is left open.
  if (output && close(out_fd) != 0) ok = false;
  if (j.replaced && !silent)
    std::fprintf(stderr, "qeliconv: %zu character%s replaced\n", j.replaced,
                 j.replaced == 1 ? "" : "s");
  // Dropped characters make the status 1 even when every input was converted to its end; replaced
  // ones do not.
  return ok && j.dropped == 0 ? 0 : 1;
}
