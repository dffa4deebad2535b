// Module registry: the module folders, the name index and the loaded modules.
#ifndef QELICONV_HOST_REGISTRY_HPP
#define QELICONV_HOST_REGISTRY_HPP

#include <qeliconv/module.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.hpp"

namespace qel::host {

// A name a caller may open: the module file it resolves to.
struct resolved_name {
  std::string file_name;  // without ".so", case as on disk
};

class registry {
 public:
  static registry& get();

  // All loading, unloading and events run under this lock. It is recursive because a
  // module's event 3 loads further modules through the host while the lock is held.
  std::recursive_mutex mu;

  // 0 and the module file a requested name denotes, or EINVAL/ENOENT.
  int resolve(const char* requested, resolved_name* out);

  // Loads (or takes another reference to) module `file_name`; with `set_name`, a separate
  // loaded module of the table-driven scheme presenting that set. `kind` 0 accepts any.
  int load(const std::string& file_name, const char* set_name, int kind, loaded_module** out);
  int unload(loaded_module* module);

  // Every openable module with its other names, ordered by name.
  std::map<std::string, std::vector<std::string>> listing();

  size_t loaded_count();

 private:
  registry();
  void scan_folders();
  void build_alias_index();
  int open_file(const std::string& path, loaded_module* m);

  std::vector<std::string> folders_;
  bool scanned_ = false;
  bool aliases_built_ = false;
  std::map<std::string, std::pair<std::string, std::string>> files_;  // lower -> (name, dir)
  std::map<std::string, std::string> aliases_;                        // lower -> file name
  std::map<std::string, std::vector<std::string>> scheme_names_;      // file -> names list
  std::map<std::string, loaded_module*> loaded_;                      // key -> module
  std::set<const loaded_module*> live_;
};

// Checks that a requested name cannot reach outside the module folders.
bool safe_name(const char* name);
std::string lower(const std::string& s);

}  // namespace qel::host

#endif
