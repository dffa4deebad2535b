// SPDX-License-Identifier: MIT
// The module path and what its folders hold: the folders of QELICONV_PATH (or the one beside
// the library), their module files and indexes, and the names those give the modules.
#ifndef QELICONV_HOST_MODULE_FOLDERS_HPP
#define QELICONV_HOST_MODULE_FOLDERS_HPP

#include <string>
#include <utility>
#include <vector>

#include "name_index.hpp"
#include "name_match.hpp"

namespace qel::host {

struct module_folders {
  std::vector<std::string> folders;
  module_files files;  // lower file name -> module
  name_book names;     // every name a module answers to
  // Folders of the path that could not be read, with why.
  std::vector<std::pair<std::string, int>> unreadable;

  // Reads the path and the folders, once; the caller keeps other threads out.
  void scan();

 private:
  bool scanned_ = false;
  void read_path();
};

}  // namespace qel::host

#endif
