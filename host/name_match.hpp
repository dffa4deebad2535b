// SPDX-License-Identifier: MIT
// Names that are not exact: matching that ignores case and punctuation, the names left out on
// purpose, and the near misses a refusal can point at.
#ifndef QELICONV_HOST_NAME_MATCH_HPP
#define QELICONV_HOST_NAME_MATCH_HPP

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel::host {

// `name` in lower case without '-', '_' and '.': the form two spellings of a name share.
std::string fold(const std::string& name);

// A name left out on purpose (host/refused_names.inc): the module meant, and why not it.
struct refused_name {
  const char* name;
  const char* module;
  const char* why;
};

// The entry that `name` equals, or folds to the same as, or null.
const refused_name* find_refused(const std::string& name);

// Folded name -> the modules with a name of that form.
using folded_names = std::map<std::string, std::set<std::string>>;

// The modules with a name closest to `name`, within two edits of its folded form (and fewer
// than half its length); at most three, in name order.
std::vector<std::string> closest(const folded_names& names, const std::string& name);

}  // namespace qel::host

#endif
