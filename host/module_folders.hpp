// SPDX-License-Identifier: MIT
// The module path and what its folders hold: the folders of QELICONV_PATH (or the one beside
// the library), their module files and indexes, and the names those give the modules.
#ifndef QELICONV_HOST_MODULE_FOLDERS_HPP
#define QELICONV_HOST_MODULE_FOLDERS_HPP

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "name_index.hpp"
#include "name_match.hpp"

namespace qel::host {

struct module_folders {
  std::vector<std::string> folders;
  module_files files;  // lower file name -> module
  // Folders of the path that could not be read, with why.
  std::vector<std::pair<std::string, int>> unreadable;

  // Reads the path and the folders' indexes, once, and lists the folders that have none; the
  // caller keeps other threads out of this and of every call below. An index stands for its
  // folder's listing until a name needs more (below).
  void scan();
  // Lists every folder, once: `files` is then what the folders hold, whatever the indexes say.
  void list();
  bool listed() const { return listed_; }

  // The module a name opens when the name decides for one module (name_match.hpp), found
  // without building the book; null where the book must say (a name refused, ambiguous or
  // unknown, with the reason line that goes with it).
  const module_info* quick_find(std::string_view requested) const;
  // True when the module `files` gives for `m`'s name is there: before the folders are
  // listed, that its file is in its folder and in no earlier one.
  bool there(const module_info& m) const;

  // Every name a module answers to, built on first use from the folders' listing.
  const name_book& book();

 private:
  bool scanned_ = false, listed_ = false;
  std::vector<std::unique_ptr<char[]>> index_texts_;
  std::unique_ptr<name_book> book_;
  void read_path();
};

}  // namespace qel::host

#endif
