// SPDX-License-Identifier: MIT
// qel_iconv_open_system: names as the system's iconv_open means them (system_names.hpp),
// then qel_iconv_open.
#include <qeliconv/qeliconv.h>

#include <string>

#include "name_match.hpp"
#include "system_names.hpp"

namespace qel::host {

namespace {

// `code` with its name replaced by the module the system means by it; unchanged where the
// system means what qel_iconv_open does. The suffixes stay as they were.
std::string system_code(const char* code) {
  const std::string all = code;
  const size_t at = all.find("//");
  std::string name = all.substr(0, at);
  if (!name.empty() && name.back() == '/') name.pop_back();  // "ISO-10646/UCS4/"
  const std::string key = fold(name);
  for (const system_name& s : system_names)
    if (fold(s.name) == key) return s.module + (at == std::string::npos ? "" : all.substr(at));
  return all;
}

}  // namespace

}  // namespace qel::host

extern "C" QEL_API qel_iconv_t qel_iconv_open_system(const char* tocode, const char* fromcode) {
  if (!tocode || !fromcode) return qel_iconv_open(tocode, fromcode);  // its answer for them
  using qel::host::system_code;
  return qel_iconv_open(system_code(tocode).c_str(), system_code(fromcode).c_str());
}
