// SPDX-License-Identifier: MIT
#include "code_names.hpp"

#include <langinfo.h>
#include <strings.h>
#include <qeliconv/qeliconv.h>

#include <cstring>

namespace qel::host {

namespace {

bool same_letters(const std::string& a, const char* b) {
  // The length check comes first, so a mere prefix such as "TRANS" does not match "TRANSLIT".
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

}  // namespace

// Flags are only added to, so the caller sets their starting value; an unknown suffix returns
// false with name, and perhaps flags, already changed.
bool parse_code(const char* code, std::string& name, unsigned& flags) {
  if (!code) return false;
  std::string all = code;
  size_t at = all.find("//");
  name = all.substr(0, at);
  while (at != std::string::npos) {
    size_t next = all.find("//", at + 2);
    // For "UTF-8//TRANSLIT//IGNORE", at is 5 and next is 15, giving the 8 characters from 7; the
    // last suffix runs to the end.
    std::string suffix = all.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    if (same_letters(suffix, "TRANSLIT"))
      flags |= QEL_ICONV_TRANSLIT;
    else if (same_letters(suffix, "IGNORE"))
      flags |= QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED;
    else if (!suffix.empty())
      return false;
    at = next;
  }
  // The locale's set, as the program has set its locale (the C locale's is ASCII's name).
  if (name.empty() || same_letters(name, "char")) {
    const char* set = nl_langinfo(CODESET);
    name = set && *set ? set : "us-ascii";
  }
  return true;
}

}  // namespace qel::host
