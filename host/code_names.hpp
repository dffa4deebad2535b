// SPDX-License-Identifier: MIT
// The names qel_iconv_open takes, as iconv_open takes them: NAME//SUFFIX, and "" or "char"
// for the locale's character set.
#ifndef QELICONV_HOST_CODE_NAMES_HPP
#define QELICONV_HOST_CODE_NAMES_HPP

#include <string>

namespace qel::host {

// Splits `code` into the name to open and the flags of its suffixes (TRANSLIT, IGNORE in any
// case; empty ones allowed, as iconv allows them); "" and "char" become the character set
// of the calling thread's locale (nl_langinfo(CODESET)). False for an unknown suffix.
bool parse_code(const char* code, std::string& name, unsigned& flags);

}  // namespace qel::host

#endif
