// SPDX-License-Identifier: MIT
// The module folders' contents as the host knows them without loading any module: the
// module files found there and what each folder's name index says about them.
#ifndef QELICONV_HOST_NAME_INDEX_HPP
#define QELICONV_HOST_NAME_INDEX_HPP

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel::host {

// The file a folder's index sits in, beside the modules; tools/generators/gen_names.py
// writes it.
constexpr const char* name_index_file = "names.index";

// One module file of the folders. The views point into the folder list and the indexes'
// text, which are kept for the life of the process; each ends at a NUL.
struct module_info {
  std::string name;      // file name without ".so", case as on disk
  std::string_view dir;  // the folder it was found in (the first folder of the path that has it)
  // From the folder's index; empty where the folder has none or the index leaves it out.
  std::string_view kind, family, title;
  std::vector<std::string_view> names;  // other names
};

// Lower-case file name -> module; the first folder to have a name wins.
using module_files = std::map<std::string, module_info, std::less<>>;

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
