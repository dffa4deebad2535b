// SPDX-License-Identifier: MIT
#include "module_folders.hpp"

#include <dlfcn.h>
#include <qeliconv/qeliconv.h>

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

void module_folders::scan() {
  if (scanned_) return;
  scanned_ = true;
  read_path();
  for (const std::string& dir : folders) {
    if (!scan_folder(dir, files)) unreadable.emplace_back(dir, errno);
  }
  // The indexes after every folder is known: a line speaks only of its own folder's files.
  for (const std::string& dir : folders) read_name_index(dir, files);
  // Own names first (the file names, then the index's names lists), then the alias table
  // for the modules present, then the names refused: the first to take a spelling keeps it.
  for (const auto& [low, m] : files)
    if (m.name[0] != '_') names.add_own(m.name, m.name);
  for (const auto& [low, m] : files)
    if (m.name[0] != '_')
      for (const std::string& n : m.names) names.add_own(n, m.name);
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = files.find(lower(alias_table[i].module));
    if (m != files.end()) names.add_alias(alias_table[i].name, m->second.name);
  }
  for (size_t i = 0; i < refused_count; ++i) names.refuse(refused_table[i]);
}

}  // namespace qel::host
