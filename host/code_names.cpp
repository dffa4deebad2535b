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

}  // namespace

bool parse_code(const char* code, code_name& out, unsigned& flags) {
  if (!code) return false;
  const char* at = std::strstr(code, "//");
  const size_t n = at ? size_t(at - code) : std::strlen(code);
  while (at) {
    const char* suffix = at + 2;
    const char* next = std::strstr(suffix, "//");
    const size_t len = next ? size_t(next - suffix) : std::strlen(suffix);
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
