/* SPDX-License-Identifier: MIT */
/* A C program that uses an installed libqeliconv: Latin-1 to UTF-8 by an alias of the alias
 * table, and UCS-2 to UTF-8 by "csUnicode", a name only the name index installed beside the
 * modules gives (.ci/consumer.sh checks that it does not open without that index). */
/* Names of the program's own that module.h also uses: qeliconv.h must not clash with them. */
struct module_record {
  int mine;
};
#define UCS_BAD_CHAR "mine"

#include <qeliconv/qeliconv.h>
#include <stdio.h>
#include <string.h>

/* 0 when `in` (n bytes) converts from `from` to `to` as `want`. */
static int expect(const char* to, const char* from, const char* in, size_t n, const char* want) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == (qel_iconv_t)-1) {
    fprintf(stderr, "qel_iconv_open(%s, %s): ", to, from);
    perror(NULL);
    return 1;
  }
  char buf[64], out[64];
  if (n > sizeof buf) return 1;
  memcpy(buf, in, n);
  char *ip = buf, *op = out;
  size_t ileft = n, oleft = sizeof out - 1;
  int bad = qel_iconv(cd, &ip, &ileft, &op, &oleft) == (size_t)-1 ||
            qel_iconv(cd, NULL, NULL, &op, &oleft) == (size_t)-1;
  if (bad) perror("qel_iconv");
  qel_iconv_close(cd);
  *op = '\0';
  if (!bad && strcmp(out, want) != 0) {
    fprintf(stderr, "%s from %s: unexpected output: %s\n", to, from, out);
    bad = 1;
  }
  if (!bad) puts(out);
  return bad;
}

int main(void) {
  if (qel_iconv_version() != QELICONV_VERSION ||
      strcmp(qel_iconv_version_string(), QELICONV_VERSION_STRING) != 0) {
    fprintf(stderr, "built against %s, running %s\n", QELICONV_VERSION_STRING,
            qel_iconv_version_string());
    return 1;
  }
  /* The UCS-2 text carries a mark, which the scheme reads whatever its default order. */
  static const char ucs2[] = {'\xfe', '\xff', 0, 'c', 0, 'a', 0, 'f', 0, '\xe9'};
  int bad = expect("utf-8", "latin1", "caf\xe9 au lait", 12, "caf\xc3\xa9 au lait") +
            expect("utf-8", "csUnicode", ucs2, sizeof ucs2, "caf\xc3\xa9");
  return bad != 0;
}
