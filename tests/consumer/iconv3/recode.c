/* SPDX-License-Identifier: MIT */
/* An iconv(3) program as it is written for the C library, unchanged: built with the flags
 * of pkg-config's qeliconv-iconv it converts through libqeliconv (.ci/consumer.sh checks
 * which functions it calls). It converts with little output room at a time (E2BIG),
 * skips a byte that is invalid in the source, as such programs do, and flushes. */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

/* `in` converted into `out`; its length, or -1. */
static long recode(const char* to, const char* from, const char* in, char* out, size_t room) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    perror("iconv_open");
    return -1;
  }
  char* ip = (char*)in;
  char* op = out;
  size_t ileft = strlen(in);
  while (ileft > 0) {
    size_t oleft = room - (size_t)(op - out) < 3 ? room - (size_t)(op - out) : 3;
    if (iconv(cd, &ip, &ileft, &op, &oleft) != (size_t)-1 || errno == E2BIG) continue;
    if (errno != EILSEQ) {
      perror("iconv");
      return -1;
    }
    ++ip; /* skip the byte */
    --ileft;
  }
  size_t oleft = room - (size_t)(op - out);
  if (iconv(cd, NULL, NULL, &op, &oleft) == (size_t)-1 || iconv_close(cd) != 0) {
    perror("iconv");
    return -1;
  }
  return (long)(op - out);
}

static int expect(const char* to, const char* from, const char* in, const char* want) {
  char out[64];
  long n = recode(to, from, in, out, sizeof out);
  if (n == (long)strlen(want) && memcmp(out, want, (size_t)n) == 0) return 0;
  fprintf(stderr, "%s from %s: unexpected output\n", to, from);
  return 1;
}

int main(void) {
  int bad = expect("UTF-8", "ISO-8859-1", "caf\xe9 cr\xe8me", "caf\xc3\xa9 cr\xc3\xa8me") +
            expect("UTF-8", "US-ASCII", "a\x80z", "az") +
            expect("ISO-8859-1//IGNORE", "UTF-8", "\xe2\x82\xac\xc3\xa9", "\xe9");
  if (iconv_open("UTF-8", "no-such-set") != (iconv_t)-1 || errno != EINVAL) {
    fprintf(stderr, "an unknown name was not refused with EINVAL\n");
    ++bad;
  }
  if (!bad) puts("iconv(3) program: converted");
  return bad != 0;
}
