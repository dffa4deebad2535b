// SPDX-License-Identifier: MIT
#include "module_folders.hpp"

#include <dlfcn.h>
#include <qeliconv/qeliconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "module_file.hpp"

namespace qel::host {

namespace {

std::string default_folder() {
  Dl_info info{};
  auto loader = hold_loader();
  if (dladdr(reinterpret_cast<void*>(&qel_iconv_open), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
    return dir + "/qeliconv";
  }
  return "qeliconv";
}

}  // namespace

// The folders of the path, read on first use (a program may set QELICONV_PATH before it).
void module_folders::read_path() {
  // A set-user-ID or set-group-ID program must not run modules its caller chose.
  const char* path = secure_getenv("QELICONV_PATH");
  if (path && *path) {
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      if (colon > start) folders.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  } else {
    folders.push_back(default_folder());
  }
}

// A first open reads what it needs only: the index of each folder stands for its listing (a
// folder of a few hundred modules costs more to list than everything else an open does).
void module_folders::scan() {
  if (scanned_) return;
  scanned_ = true;
  read_path();
  bool every_folder_indexed = true;
  for (const std::string& dir : folders)
    if (!read_name_index(dir, files, index_texts_, true)) {
      every_folder_indexed = false;
      break;
    }
  if (!every_folder_indexed) {
    files.clear();
    list();
  }
}

void module_folders::list() {
  if (listed_) return;
  listed_ = true;
  files.clear();
  for (const std::string& dir : folders) {
    if (!scan_folder(dir, files)) unreadable.emplace_back(dir, errno);
  }
  // The indexes after every folder is known: a line speaks only of its own folder's files.
  for (const std::string& dir : folders) read_name_index(dir, files, index_texts_);
}

bool module_folders::there(const module_info& m) const {
  if (listed_) return true;
  struct stat st {};
  std::string file = "/";
  file.append(m.name).append(".so");
  for (const std::string& dir : folders) {
    bool here = lstat((dir + file).c_str(), &st) == 0;
    if (dir == m.dir) return here;
    if (here) return false;  // an earlier folder's file the index does not name
  }
  return false;
}

const name_book& module_folders::book() {
  if (book_) return *book_;
  list();
  book_ = std::make_unique<name_book>();
  name_book& names = *book_;
  // Own names first (the file names, then the index's names lists), then the alias table
  // for the modules present, then the names refused: the first to take a spelling keeps it.
  for (const auto& [low, m] : files)
    if (m.name[0] != '_') names.add_own(m.name, std::string(m.name));
  for (const auto& [low, m] : files)
    if (m.name[0] != '_')
      for (std::string_view n : m.names) names.add_own(n, std::string(m.name));
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = files.find(lower(alias_table[i].module));
    if (m != files.end()) names.add_alias(alias_table[i].name, std::string(m->second.name));
  }
  for (size_t i = 0; i < refused_count; ++i) names.refuse(refused_table[i]);
  return names;
}

namespace {

// `name` equals `low` (already lower case) ignoring case; `folded` (already folded) ignoring
// case and punctuation. Both stop at the first difference.
bool same_lower(std::string_view name, std::string_view low) {
  if (name.size() != low.size()) return false;
  for (size_t i = 0; i < low.size(); ++i)
    if (lower_char(name[i]) != low[i]) return false;
  return true;
}
bool same_folded(std::string_view name, std::string_view folded) {
  size_t j = 0;
  for (char c : name) {
    if (is_punctuation(c)) continue;
    if (j == folded.size() || lower_char(c) != folded[j]) return false;
    ++j;
  }
  return j == folded.size();
}

}  // namespace

// The book's decision (name_book::find) for the names that open one module, read off the
// files and the alias table directly: the exact spelling first (file names, then the index's
// names, then the aliases, the first to have it), then the folded one, which the own names
// decide before the aliases and which must give one module.
const module_info* module_folders::quick_find(std::string_view requested) const {
  constexpr size_t longest = 255;
  if (requested.empty() || requested.size() > longest) return nullptr;
  char low_buf[longest], folded_buf[longest];
  size_t f = 0;
  for (size_t i = 0; i < requested.size(); ++i) {
    low_buf[i] = lower_char(requested[i]);
    if (!is_punctuation(low_buf[i])) folded_buf[f++] = low_buf[i];
  }
  const std::string_view low(low_buf, requested.size()), folded(folded_buf, f);
  if (auto it = files.find(low); it != files.end() && it->second.name[0] != '_') return &it->second;
  for (const auto& [key, m] : files)
    if (m.name[0] != '_')
      for (std::string_view n : m.names)
        if (same_lower(n, low)) return &m;
  const module_info* present = nullptr;
  auto module_of = [&](const alias_entry& a) -> const module_info* {
    char key[longest];
    size_t n = 0;
    for (const char* p = a.module; *p && n < longest; ++p) key[n++] = lower_char(*p);
    auto it = files.find(std::string_view(key, n));
    return it == files.end() ? nullptr : &it->second;
  };
  for (size_t i = 0; i < alias_count; ++i)
    if (same_lower(alias_table[i].name, low) && (present = module_of(alias_table[i])))
      return present;
  // Folded: every own name that folds alike, then (if none) every alias.
  const module_info* one = nullptr;
  for (const auto& [key, m] : files) {
    if (m.name[0] == '_') continue;
    bool hit = same_folded(m.name, folded);
    for (size_t k = 0; !hit && k < m.names.size(); ++k) hit = same_folded(m.names[k], folded);
    if (!hit) continue;
    if (one && one != &m) return nullptr;  // ambiguous: the book says so
    one = &m;
  }
  if (one) return one;
  for (size_t i = 0; i < alias_count; ++i) {
    if (!same_folded(alias_table[i].name, folded) || !(present = module_of(alias_table[i])))
      continue;
    if (one && one != present) return nullptr;
    one = present;
  }
  return one;
}

}  // namespace qel::host
