// SPDX-License-Identifier: MIT
// The name policy: every name a module answers to, and every name refused with the module
// meant, decided once for all the spellings that differ only in case, '-', '_' and '.'.
#ifndef QELICONV_HOST_NAME_MATCH_HPP
#define QELICONV_HOST_NAME_MATCH_HPP

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel::host {

inline char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// What folding leaves out.
inline bool is_punctuation(char c) { return c == '-' || c == '_' || c == '.'; }

// `name` in lower case without '-', '_' and '.': the form two spellings of a name share.
std::string fold(std::string_view name);

// Checks that a requested name cannot reach outside the module folders.
bool safe_name(const char* name);
std::string lower(const std::string& s);

// Another name of a module (host/aliases.inc, whose third field, what the name's other owners
// do otherwise, is for the tests and the reader). The names are held in place, not pointed
// to: a table of a thousand pointers is a thousand relocations and a few pages copied when
// the library is loaded, whether a name is looked up or not.
struct alias_entry {
  char name[32];
  char module[24];
};

// A name no module is a sound reading of (host/refused_names.inc): the modules meant
// (comma-separated) and why not them.
struct refused_name {
  const char* name;
  const char* modules;
  const char* why;
};

// The data files as arrays, for the book and for listing.
extern const alias_entry* const alias_table;
extern const size_t alias_count;
extern const refused_name refused_table[];
extern const size_t refused_count;

// The names of the modules of the folders, decided per folded spelling. Own names (module
// file names and the schemes' names lists) come first, then the alias table, then the
// refused names: a module that lands under a refused name takes it over.
class name_book {
 public:
  void add_own(std::string_view name, const std::string& module);
  void add_alias(std::string_view name, const std::string& module);
  void refuse(const refused_name& r);

  struct decision {
    const std::string* module = nullptr;               // the module the name opens
    const refused_name* refused = nullptr;             // or why it is refused
    const std::set<std::string>* ambiguous = nullptr;  // or the modules it could be
  };
  // Allocates nothing: the name is lowered and folded on the stack (safe names are short).
  decision find(std::string_view requested) const;

  // The modules with a name closest to `requested`, within two edits of its folded form
  // (and fewer than half its length); refused names count for the modules they mean. At
  // most three, in name order.
  std::vector<std::string> closest(std::string_view requested) const;

 private:
  static std::string fold_case(std::string_view name);
  struct entry {
    std::set<std::string> own, aliased;
    const refused_name* refused = nullptr;
  };
  std::map<std::string, std::string, std::less<>> exact_;  // lower name -> module
  std::map<std::string, entry, std::less<>> folded_;
};

}  // namespace qel::host

#endif
