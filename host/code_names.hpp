// SPDX-License-Identifier: MIT
// The names qel_iconv_open takes, as iconv_open takes them: NAME//SUFFIX, and "" or "char"
// for the locale's character set.
#ifndef QELICONV_HOST_CODE_NAMES_HPP
#define QELICONV_HOST_CODE_NAMES_HPP

#include <string>

namespace qel::host {

// The name part of a code, without a copy where it has no suffix.
struct code_name {
  const char* name = nullptr;  // the code itself, `buf`, `longer` or the locale's set's name
  char buf[64];
  std::string longer;  // a name part too long for `buf`
};

// Splits `code` into the name to open and the flags of its suffixes (TRANSLIT, IGNORE in any
// case; empty ones allowed, as iconv allows them); "" and "char" become the character set
// of the calling thread's locale (nl_langinfo(CODESET)). False for an unknown suffix.
bool parse_code(const char* code, code_name& out, unsigned& flags);

}  // namespace qel::host

#endif
