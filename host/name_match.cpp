// SPDX-License-Identifier: MIT
#include "name_match.hpp"

#include <algorithm>

namespace qel::host {

namespace {

// Matches names by their folded form. find_refused looks for an equal fold in this table, while
// closest ranks the map's keys by edit distance. closest folds only the requested name, so the
// keys must be folded already.
constexpr refused_name refused[] = {
#include "refused_names.inc"
};

size_t edits(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Only one row of the distance table is kept, so the upper-left cell is saved before it is
    // overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string fold(const std::string& name) {
  std::string f;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.') continue;
    f += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return f;
}

const refused_name* find_refused(const std::string& name) {
  const std::string f = fold(name);
  for (const refused_name& r : refused)
    if (fold(r.name) == f) return &r;
  return nullptr;
}

std::vector<std::string> closest(const folded_names& names, const std::string& name) {
  const std::string f = fold(name);
  if (f.empty()) return {};
  // Folded lengths 1 and 2 allow no edits, 3 and 4 allow one, 5 and up two; an empty form would
  // wrap the subtraction.
  size_t best = std::min<size_t>(2, (f.size() - 1) / 2);
  std::set<std::string> found;
  for (const auto& [key, modules] : names) {
    if (key.size() > f.size() + best || f.size() > key.size() + best) continue;
    size_t d = edits(f, key);
    if (d > best) continue;
    if (d < best) found.clear(), best = d;
    found.insert(modules.begin(), modules.end());
  }
  std::vector<std::string> out(found.begin(), found.end());
  if (out.size() > 3) out.resize(3);
  return out;
}

}  // namespace qel::host
