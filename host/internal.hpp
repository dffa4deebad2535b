// SPDX-License-Identifier: MIT
// Host-private view of the host objects.
#ifndef QELICONV_HOST_INTERNAL_HPP
#define QELICONV_HOST_INTERNAL_HPP

#include <qeliconv/module.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace qel::host {

struct pair_node;

// A block an engine builds from its module's records alone, shared, read-only, by the module's
// instances (engine.hpp) and freed when the module is released.
struct alignas(64) shared_block {
  virtual ~shared_block() = default;
};

// Behind loaded_module::host.
struct module_entry {
  std::string key;        // file name, or "_direct_ccs/SET" for a presented table
  std::string file_name;  // module name as found in the folder (case as on disk)
  std::string set_name;   // storage for loaded_module::name
  void* handle = nullptr;
  // Converters and modules holding it; -1 while it is not loaded (registry.cpp). On a line
  // of its own: every open and close writes it, while conversions in other threads read the
  // module's record and needs beside it.
  alignas(64) std::atomic<int> refs{-1};
  alignas(64) bool deps_loaded = false;  // event 3 answered 0
  std::vector<loaded_module*> needs;     // tables of record->needs, in list order
  // The pairs with this module as their source that have been opened (pairs.cpp).
  std::atomic<pair_node*> pairs{nullptr};
  std::atomic<shared_block*> engine_block{nullptr};  // made by its first instance
};

// The most state the host copies aside to give a decoder's work back.
constexpr size_t max_state_snapshot = 64;

// The generic state block (qel_iconv_ces_open_func); schemes that use it keep their
// byte-order and run state there.
constexpr size_t generic_state_size = 8;

// Behind ces_instance::host.
struct instance_info {
  size_t state_size = 0;  // bytes behind `state` the host may snapshot; 0 if none
  // The decoder holds values at the end of its input (qel_iconv_ces_holds_values).
  bool holds_values = false;
  // The generic state of an instance the host made: no allocation of its own.
  alignas(8) unsigned char generic_state[generic_state_size];
};

inline module_entry* entry_of(const loaded_module* m) {
  return static_cast<module_entry*>(m->host);
}

// The charset_table of the i-th entry of the scheme's `needs` list, or null.
inline const charset_table* need_table(const ces_instance* ces, size_t i) {
  const module_entry* e = entry_of(ces->module);
  if (i >= e->needs.size()) return nullptr;
  return static_cast<const charset_table*>(e->needs[i]->record->body);
}

}  // namespace qel::host

#endif
