// SPDX-License-Identifier: MIT
// Module registry: the table of loaded modules, with their references, needs and events,
// over the module folders (module_folders.hpp) and the name policy (name_resolve.hpp).
#ifndef QELICONV_HOST_REGISTRY_HPP
#define QELICONV_HOST_REGISTRY_HPP

#include <qeliconv/module.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.hpp"
#include "module_folders.hpp"
#include "name_resolve.hpp"

namespace qel::host {

// Why this thread's last open failed, for qel_iconv_open_reason.
extern thread_local std::string open_reason;

class registry {
 public:
  static registry& get();

  // Guards the folders' contents and the loaded modules. It is never held across a module's
  // loading (the file, the loader, the module's events), so a slow file or a module's own
  // loads cannot keep a converter from closing in another thread.
  std::mutex mu;

  // 0 and the module file a requested name denotes, or EINVAL/ENOENT.
  int resolve(const char* requested, resolved_name* out);

  // Loads (or takes another reference to) module `file_name`; with `set_name`, a separate
  // loaded module of the table-driven scheme presenting that set. `kind` 0 accepts any.
  int load(const std::string& file_name, const char* set_name, int kind, loaded_module** out);
  int unload(loaded_module* module);

  // Every openable module with its other names, ordered by name; ENOENT (and the reason set)
  // when no module folder could be read.
  int listing(std::map<std::string, std::vector<std::string>>* out);

  // The family and title the name index gives the module `requested` names, or ENOENT.
  int describe(const char* requested, const char** family, const char** title);

  size_t loaded_count();

 private:
  registry();
  static registry* const instance_;
  void scan_folders() { folders_.scan(); }  // with mu held
  int open_file(const std::string& file_name, loaded_module* m);
  loaded_module* take_loaded(const std::string& key, int kind, int* err);
  void discard(loaded_module* m);

  module_folders folders_;
  std::map<std::string, loaded_module*> loaded_;  // key -> module
  std::set<const loaded_module*> live_;
};

}  // namespace qel::host

#endif
