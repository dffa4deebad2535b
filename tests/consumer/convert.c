/* SPDX-License-Identifier: MIT */
/* A C program that uses an installed libqeliconv: Latin-1 to UTF-8, by an alias. */
/* Names of the program's own that module.h also uses: qeliconv.h must not clash with them. */
struct module_record {
  int mine;
};
#define UCS_BAD_CHAR "mine"

#include <qeliconv/qeliconv.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  if (qel_iconv_version() != QELICONV_VERSION ||
      strcmp(qel_iconv_version_string(), QELICONV_VERSION_STRING) != 0) {
    fprintf(stderr, "built against %s, running %s\n", QELICONV_VERSION_STRING,
            qel_iconv_version_string());
    return 1;
  }
  qel_iconv_t cd = qel_iconv_open("utf-8", "latin1");
  if (cd == (qel_iconv_t)-1) {
    perror("qel_iconv_open");
    return 1;
  }
  char in[] = "caf\xe9 au lait", out[32];
  char *ip = in, *op = out;
  size_t ileft = strlen(in), oleft = sizeof out;
  if (qel_iconv(cd, &ip, &ileft, &op, &oleft) == (size_t)-1 ||
      qel_iconv(cd, NULL, NULL, &op, &oleft) == (size_t)-1) {
    perror("qel_iconv");
    return 1;
  }
  qel_iconv_close(cd);
  *op = '\0';
  if (strcmp(out, "caf\xc3\xa9 au lait") != 0) {
    fprintf(stderr, "unexpected output: %s\n", out);
    return 1;
  }
  puts(out);
  return 0;
}
