// SPDX-License-Identifier: MIT
#include "code_names.hpp"

#include <langinfo.h>
#include <qeliconv/qeliconv.h>
#include <strings.h>

#include <cstring>

namespace qel::host {

namespace {

bool same_letters(const char* a, size_t n, const char* b) {
  return n == std::strlen(b) && strncasecmp(a, b, n) == 0;
}

// The first "//" at or after `p`, or its end (a byte loop: names are a few bytes long).
const char* next_suffix(const char* p) {
  while (*p && !(p[0] == '/' && p[1] == '/')) ++p;
  return p;
}

}  // namespace

bool parse_code(const char* code, code_name& out, unsigned& flags) {
  if (!code) return false;
  const char* at = next_suffix(code);
  const size_t n = size_t(at - code);
  while (*at) {
    const char* suffix = at + 2;
    const char* next = next_suffix(suffix);
    const size_t len = size_t(next - suffix);
    if (same_letters(suffix, len, "TRANSLIT"))
      flags |= QEL_ICONV_TRANSLIT;
    else if (same_letters(suffix, len, "IGNORE"))
      flags |= QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED;
    else if (len)
      return false;
    at = next;
  }
  // The locale's set, as the program has set its locale (the C locale's is ASCII's name).
  if (n == 0 || same_letters(code, n, "char")) {
    const char* set = nl_langinfo(CODESET);
    out.name = set && *set ? set : "us-ascii";
  } else if (code[n] == '\0') {
    out.name = code;
  } else if (n < sizeof out.buf) {
    std::memcpy(out.buf, code, n);
    out.buf[n] = '\0';
    out.name = out.buf;
  } else {
    out.longer.assign(code, n);
    out.name = out.longer.c_str();
  }
  return true;
}

}  // namespace qel::host
