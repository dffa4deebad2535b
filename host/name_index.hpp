// SPDX-License-Identifier: MIT
// The module folders' contents as the host knows them without loading any module: the
// module files found there and what each folder's name index says about them.
#ifndef QELICONV_HOST_NAME_INDEX_HPP
#define QELICONV_HOST_NAME_INDEX_HPP

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::host {

// The file a folder's index sits in, beside the modules; tools/generators/gen_names.py
// writes it.
constexpr const char* name_index_file = "names.index";

// One module file of the folders. The views point into the folder list, the indexes' text
// and the names kept by module_files, all kept for the life of the process; each ends at a
// NUL.
struct module_info {
  std::string_view name;  // file name without ".so", case as on disk
  std::string_view dir;   // the folder it was found in (the first folder of the path that has it)
  // From the folder's index; empty where the folder has none or the index leaves it out.
  std::string_view kind, family, title;
  std::vector<std::string_view> names;  // other names
};

// Lower-case file name -> module; the first folder to have a name wins. A sorted array: an
// index, in name order already, fills it with one allocation and no string copied.
class module_files {
 public:
  using value_type = std::pair<std::string_view, module_info>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  void reserve(size_t n) { entries_.reserve(n); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view low);
  const_iterator find(std::string_view low) const;
  bool count(std::string_view low) const { return find(low) != end(); }
  // The entry under `low` (a new one holding `name` and `dir` when there is none), and
  // whether it is new. `low` and `name` must stay (the index texts do, or keep() them).
  std::pair<iterator, bool> add(std::string_view low, std::string_view name, std::string_view dir);
  // Adds `more` (in key order) at once; of two entries with one key, the one already here,
  // else the first in `more`, stays.
  void merge(std::vector<value_type> more);
  // A copy of `s` that stays for the life of the process (not cleared), for names that no
  // index text holds.
  std::string_view keep(std::string s);

 private:
  std::vector<value_type> entries_;  // by key
  std::deque<std::string> kept_;
};

// Adds the module files of `dir` that no earlier folder had; false (errno set) when the
// folder cannot be read. `dir` must outlive `files`.
bool scan_folder(const std::string& dir, module_files& files);

// Reads `dir`'s index, if it has one, into the modules found in that folder; the text is
// kept in `texts`. A line about a file the folder does not hold, or that an earlier folder's
// file of that name hides, is left alone; so is a line that is not in the index's format.
// `as_listing`: the folder was not listed, and the index stands for its listing (each line's
// file is taken to be there, unless an earlier folder has that name). False when the folder
// has no index.
bool read_name_index(const std::string& dir, module_files& files,
                     std::vector<std::unique_ptr<char[]>>& texts, bool as_listing = false);

}  // namespace qel::host

#endif
