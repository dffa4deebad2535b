// SPDX-License-Identifier: MIT
// The qeliconv command's conversion loop: an input read a buffer at a time, converted into
// an output buffer that is written as it fills.
#include "convert.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input.hpp"
#include "parallel.hpp"

namespace qel::command {

namespace {

constexpr size_t chunk = 64 * 1024;

// Writes `out[0..used)` and resets `used`.
void drain(job& j, byte_buffer& out, size_t& used) {
  if (used && !j.write_failed && !write_all(j.out_fd, out.data(), used)) {
    std::fprintf(stderr, "qeliconv: write error: %s\n", std::strerror(errno));
    j.write_failed = true;
  }
  used = 0;
}

// Closes any open state of the target into the output (also after an error, so that what
// was converted is complete text).
void finish(job& j, byte_buffer& out, size_t& used) {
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

}  // namespace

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

void report_eilseq(const job& j, const char* label, uint32_t ucs, unsigned long long pos) {
  if (j.silent) return;
  if (ucs != QEL_UCS_BAD_CHAR)
    std::fprintf(stderr, "qeliconv: %s: character U+%04X at byte %llu is not representable in %s\n",
                 label, unsigned(ucs), pos, j.to_name);
  else
    std::fprintf(stderr, "qeliconv: %s: invalid input at byte %llu\n", label, pos);
}

void report_incomplete(const job& j, const char* label, unsigned long long pos) {
  if (!j.silent)
    std::fprintf(stderr, "qeliconv: %s: incomplete character at end of input (byte %llu)\n", label,
                 pos);
}

// Converts one input; false after a conversion error that stops it.
bool convert(job& j, int in_fd, const char* label) {
  // A large file whose text can be cut goes in pieces to several threads.
  if (j.parallel)
    if (int done = convert_parallel(j, in_fd, label); done >= 0) return done == 1;
  input in(in_fd);
  byte_buffer out(chunk * 4);
  size_t used = 0;
  qel_iconv_status status{};
  unsigned flags = j.replace ? QEL_ICONV_REPLACE
                   : j.skip  ? QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED
                             : 0;
  // What was dropped or replaced counts also when an error stops the input.
  struct account {
    job& j;
    qel_iconv_status& st;
    ~account() {
      j.dropped += st.skipped;
      j.replaced += st.replaced;
    }
  } counted{j, status};

  for (bool more = false;;) {
    if (const char* why = in.fill(more)) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", label, why);
      finish(j, out, used);
      return false;
    }
    char* ip = const_cast<char*>(in.data());
    size_t have = in.size(), ileft = have;
    char* op = out.data() + used;
    size_t oleft = out.size() - used;
    unsigned end = in.at_end() ? QEL_ICONV_END_OF_INPUT : 0;
    size_t r = qel_iconv_ex(j.cd, &ip, &ileft, &op, &oleft, flags | end, &status);
    int err = r == size_t(-1) ? errno : 0;
    used = out.size() - oleft;
    size_t consumed = have - ileft;
    in.consume(consumed);
    unsigned long long pos = in.position();

    if (err == E2BIG || used > chunk * 3) drain(j, out, used);
    if (j.write_failed) return false;  // reported by drain; converting on would be lost work
    if (err == EILSEQ) {
      drain(j, out, used);
      finish(j, out, used);
      report_eilseq(j, label, status.ucs, pos);
      return false;
    }
    // A character longer than the whole buffer is no character any scheme here has.
    if (err == EINVAL && (in.at_end() || (consumed == 0 && in.full()))) {
      finish(j, out, used);
      report_incomplete(j, label, pos);
      return false;
    }
    if (in.at_end() && in.size() == 0) break;
    more = err == EINVAL;
  }
  finish(j, out, used);
  return !j.write_failed;
}

}  // namespace qel::command
