// SPDX-License-Identifier: MIT
#include "name_match.hpp"

#include <algorithm>
#include <array>

namespace qel::host {

namespace {

// The data file as written, read at compile time only.
struct alias_line {
  const char* name;
  const char* module;
  const char* differs = nullptr;
};
constexpr alias_line alias_lines[] = {
#include "aliases.inc"
};

// Runs while the table is built at compile time, where reaching the throw stops the build. At most
// N - 1 characters fit, 23 for the 24 bytes of `module`; the last byte stays zero from the array's
// `{}`, so the text ends at a NUL.
template <size_t N>
constexpr void copy_name(char (&to)[N], const char* from) {
  size_t n = 0;
  for (; from[n]; ++n) {
    if (n + 1 >= N) throw "an alias or its module is too long for alias_entry";
    to[n] = from[n];
  }
}

}  // namespace

constexpr auto alias_array = [] {
  std::array<alias_entry, std::size(alias_lines)> t{};
  for (size_t i = 0; i < t.size(); ++i) {
    copy_name(t[i].name, alias_lines[i].name);
    copy_name(t[i].module, alias_lines[i].module);
  }
  return t;
}();
const alias_entry* const alias_table = alias_array.data();
const size_t alias_count = alias_array.size();

constexpr refused_name refused_table[] = {
#include "refused_names.inc"
};
const size_t refused_count = std::size(refused_table);

namespace {

constexpr size_t longest_name = 255;  // safe_name's limit

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// table. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the answer is 1.
size_t edits(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // Here `row[j]` is still the previous row's value, `row[j - 1]` is already this row's, and
      // `diagonal` holds the previous row's value that was overwritten one step earlier.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

namespace {

// The bytes a module's name may hold: letters, digits and . _ + : -
constexpr auto name_bytes = [] {
  std::array<bool, 256> ok{};
  for (int c = 0; c < 256; ++c)
    ok[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '+' || c == ':' || c == '-';
  return ok;
}();

}  // namespace

bool safe_name(const char* name) {
  // With a leading dot refused here and '/' absent from `name_bytes`, a name can be neither ".."
  // nor a path.
  if (!name || !*name || *name == '.') return false;
  for (size_t n = 0; n <= longest_name; ++n) {
    // Without the cast a byte above 127 could be a negative index where char is signed.
    unsigned char c = static_cast<unsigned char>(name[n]);
    if (c == 0) return true;
    if (!name_bytes[c]) return false;
  }
  return false;  // longer than any name may be
}

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = lower_char(c);
  return r;
}

std::string fold(std::string_view name) {
  std::string f;
  for (char c : name)
    if (!is_punctuation(c)) f += lower_char(c);
  return f;
}

void name_book::add_own(std::string_view name, const std::string& module) {
  // emplace leaves an existing key alone, so the order of the add calls decides who owns an exact
  // spelling.
  exact_.emplace(fold_case(name), module);
  // A set, so several spellings of one module that fold alike still count as one module.
  folded_[fold(name)].own.insert(module);
}

void name_book::add_alias(std::string_view name, const std::string& module) {
  exact_.emplace(fold_case(name), module);
  folded_[fold(name)].aliased.insert(module);
}

// The entry keeps a pointer to `r`, which must outlive the book.
void name_book::refuse(const refused_name& r) {
  entry& e = folded_[fold(r.name)];
  if (!e.refused) e.refused = &r;
}

std::string name_book::fold_case(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = lower_char(c);
  return s;
}

name_book::decision name_book::find(std::string_view requested) const {
  decision d;
  // Must come before the loop, which fills the two fixed buffers without checking.
  if (requested.size() > longest_name) return d;
  char low[longest_name], folded[longest_name];
  size_t f = 0;
  for (size_t i = 0; i < requested.size(); ++i) {
    low[i] = lower_char(requested[i]);
    if (!is_punctuation(low[i])) folded[f++] = low[i];
  }
  // The exact name first: two modules' own names may fold alike (iso-ir-9-1, iso-ir-91).
  if (auto x = exact_.find(std::string_view(low, requested.size())); x != exact_.end()) {
    d.module = &x->second;
    return d;
  }
  auto z = folded_.find(std::string_view(folded, f));
  if (z == folded_.end()) return d;
  const entry& e = z->second;
  // Aliases count only when no module owns the spelling, so an alias can't make an own name
  // ambiguous.
  const std::set<std::string>& modules = e.own.empty() ? e.aliased : e.own;
  if (modules.size() == 1)
    d.module = &*modules.begin();
  else if (!modules.empty())
    d.ambiguous = &modules;
  else
    d.refused = e.refused;
  return d;
}

std::vector<std::string> name_book::closest(std::string_view requested) const {
  const std::string f = fold(requested);
  if (f.empty()) return {};
  // Folded names of 1 or 2 characters allow 0 edits, 3 or 4 allow 1, longer ones 2.
  size_t best = std::min<size_t>(2, (f.size() - 1) / 2);
  std::set<std::string> found;
  for (const auto& [key, e] : folded_) {
    // The difference in length is the least number of edits possible; adding instead of
    // subtracting keeps the unsigned sizes from wrapping.
    if (key.size() > f.size() + best || f.size() > key.size() + best) continue;
    size_t d = edits(f, key);
    if (d > best) continue;
    // A closer key drops the farther ones and tightens the limit for the keys that follow.
    if (d < best) found.clear(), best = d;
    found.insert(e.own.begin(), e.own.end());
    found.insert(e.aliased.begin(), e.aliased.end());
    if (e.own.empty() && e.aliased.empty() && e.refused) {
      std::string_view all = e.refused->modules;
      while (!all.empty()) {
        size_t comma = all.find(',');
        std::string_view one = all.substr(0, comma);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        if (!one.empty()) found.emplace(one);
        all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
      }
    }
  }
  std::vector<std::string> out(found.begin(), found.end());
  if (out.size() > 3) out.resize(3);
  return out;
}

}  // namespace qel::host
