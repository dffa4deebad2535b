/* SPDX-License-Identifier: MIT */
/* An iconv(3) program as written for the C library: it converts, then says which library
 * its iconv_open came from, so that the build that was meant to take qeliconv's can tell it
 * did (the C library's iconv would serve the same calls silently). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
  if (cd == (iconv_t)-1) {
    perror("iconv_open");
    return 1;
  }
  char in[] = "caf\xe9", out[16];
  char *ip = in, *op = out;
  size_t ileft = strlen(in), oleft = sizeof out;
  if (iconv(cd, &ip, &ileft, &op, &oleft) == (size_t)-1 || iconv_close(cd) != 0 || op - out != 5 ||
      memcmp(out, "caf\xc3\xa9", 5) != 0) {
    fprintf(stderr, "iconv: unexpected result\n");
    return 1;
  }
  Dl_info info;
  if (!dladdr((void *)&iconv_open, &info) || !info.dli_fname) {
    fprintf(stderr, "dladdr: iconv_open is in no library\n");
    return 1;
  }
  puts(info.dli_fname);
  return 0;
}
