// SPDX-License-Identifier: MIT
// Opening and closing one side of a conversion: a scheme instance on a loaded module.
#ifndef QELICONV_HOST_INSTANCE_HPP
#define QELICONV_HOST_INSTANCE_HPP

#include <qeliconv/module.h>

#include "internal.hpp"

namespace qel::host {

inline const scheme_ops* ops_of(const ces_instance* ces) {
  return static_cast<const scheme_ops*>(ces->module->record->body);
}
inline instance_info* info_of(const ces_instance* ces) {
  return static_cast<instance_info*>(ces->host);
}

// An instance and its host part in one block, the instance first: a converter holds its two
// sides' blocks inside its own allocation.
struct instance_block {
  ces_instance ces{};
  instance_info info;
};

// Opens a converter instance for `name`; a table set is presented by the table-driven
// scheme. 0 or an errno value.
int open_instance(const char* name, ces_instance** out);
int close_instance(ces_instance* ces);
// The same in a block the caller owns: the instance is `&block->ces` once opened.
int open_instance_in(const char* name, instance_block* block);
int close_instance_in(instance_block* block);

}  // namespace qel::host

#endif
