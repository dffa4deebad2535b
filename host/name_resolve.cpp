// SPDX-License-Identifier: MIT
#include "name_resolve.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "module_file.hpp"

namespace qel::host {

namespace {

template <class Names>
std::string join(const Names& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// Why a user's name that is no module's opens nothing.
std::string why_not(module_folders& folders, const char* requested, const name_book::decision& d) {
  if (d.refused) {
    std::string_view meant = d.refused->modules;
    return std::string("left out on purpose: ") + d.refused->why +
           (meant.find(',') == meant.npos ? "; the module meant is " : "; the modules meant are ") +
           d.refused->modules;
  }
  if (!folders.unreadable.empty()) {
    const auto& [dir, err] = folders.unreadable.front();
    return "module folder " + dir + " cannot be read: " + std::strerror(err);
  }
  if (privileged() && std::getenv("QELICONV_PATH"))
    return "QELICONV_PATH is ignored in a privileged program";
  if (d.ambiguous) return "ignoring case and punctuation it could be any of " + join(*d.ambiguous);
  if (std::vector<std::string> near = folders.book().closest(requested); !near.empty())
    return (near.size() == 1 ? "no such name; the closest is " : "no such name; the closest are ") +
           join(near);
  return {};
}

}  // namespace

// One decision per folded spelling (name_match.hpp).
int resolve_name(module_folders& folders, const char* requested, bool for_need, resolved_name* out,
                 std::string* reason) {
  // "_" names are the host's and the modules' own (_direct_ccs, the _index tables): a
  // module may need one, a user cannot name one.
  if (!safe_name(requested) || (requested[0] == '_' && !for_need)) return EINVAL;
  // The host's own modules answer to their file names only, and only to modules' needs.
  for (;;) {
    if (requested[0] == '_') {
      auto f = folders.files.find(lower(requested));
      if (f != folders.files.end() && folders.there(f->second)) {
        out->file_name = f->second.name;
        return 0;
      }
    } else if (const module_info* m = folders.quick_find(requested); m && folders.there(*m)) {
      out->file_name = m->name;
      return 0;
    }
    // Not decided by the indexes: by what the folders hold.
    if (folders.listed()) break;
    folders.list();
  }
  if (requested[0] == '_') return ENOENT;
  name_book::decision d = folders.book().find(requested);
  if (d.module) {
    out->file_name = *d.module;
    return 0;
  }
  if (!for_need) *reason = why_not(folders, requested, d);  // a need: the caller says what
  return ENOENT;
}

}  // namespace qel::host
