// SPDX-License-Identifier: MIT
// Module registry: the table of loaded modules, with their references, needs and events,
// over the module folders (module_folders.hpp) and the name policy (name_resolve.hpp).
//
// A module, once loaded, stays loaded when its last holder lets it go: the next open finds it
// ready, as a program that opens a converter per string needs. It is released (its event 4,
// its needs let go, its file closed) only by qel_iconv_release_modules or when the library
// itself is unloaded.
#ifndef QELICONV_HOST_REGISTRY_HPP
#define QELICONV_HOST_REGISTRY_HPP

#include <qeliconv/module.h>

#include <condition_variable>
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

struct load_thread;

// One module the registry has been asked for, under its key: made on first request and kept
// for the life of the process, so that a pointer to it (a thread's name cache, a converter)
// never dangles, whether the module is loaded or not.
struct module_slot {
  loaded_module lm{};  // what instances and modules hold; lm.host is &entry
  module_entry entry;  // entry.refs >= 0 exactly while the module is loaded
  enum { absent, loading, loaded, releasing } phase = absent;  // with the registry's mu
  load_thread* owner = nullptr;                                // the thread loading or releasing it
};

class registry {
 public:
  static registry& get();

  // Guards the folders' contents and the table. It is never held across a module's loading
  // or release (the file, the loader, the module's events), so a slow file or a module's own
  // loads keep no open of another module waiting.
  std::mutex mu;

  // 0 and the module file a requested name denotes, or EINVAL/ENOENT.
  int resolve(const char* requested, resolved_name* out);

  // Loads (or takes another reference to) module `file_name`; with `set_name`, a separate
  // loaded module of the table-driven scheme presenting that set. `kind` 0 accepts any.
  int load(const std::string& file_name, const char* set_name, int kind, loaded_module** out);
  // Lets go of a reference a module or a caller of qel_iconv_mod_load took: EINVAL for a
  // module that is not one of this host's loaded modules or that no one holds.
  int unload(loaded_module* module);

  // The scheme module a converter side named `name` runs on (a table set's presentation by
  // the table-driven scheme), with a reference taken. The warm path (a spelling this thread
  // opened before, its module loaded) takes no lock and allocates nothing.
  int open_scheme(const char* name, loaded_module** out);
  // Lets go of a reference open_scheme gave, without a lock.
  static void drop(loaded_module* module);

  // Releases every loaded module that no one holds, and then the needs that frees; how many.
  size_t release_unused();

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
  module_slot* slot_for(const std::string& key, const std::string& file_name,
                        const char* set_name);  // with mu held
  int load(const std::string& file_name, const char* set_name, int kind, loaded_module** out,
           module_slot** slot);
  int build(module_slot* s, int kind);
  void undo(module_slot* s);
  void forget_loads_in_flight();  // in a forked child, with mu held

  module_folders folders_;
  std::map<std::string, module_slot*> slots_;  // key -> slot, never removed
  // The module files loaded, by path, with how many slots use each: the table-driven
  // scheme's file serves every table set presented, checked and loaded once.
  struct loaded_file {
    void* handle;
    int users;
  };
  std::map<std::string, loaded_file> files_;
  std::set<const loaded_module*> live_;  // the loaded ones
  std::condition_variable changed_;      // a load or release ended
};

}  // namespace qel::host

#endif
