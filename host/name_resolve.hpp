// SPDX-License-Identifier: MIT
// From a requested name to a module file of the folders, with the reason line for a name
// that opens none (refused, ambiguous, a near miss, a folder that cannot be read).
#ifndef QELICONV_HOST_NAME_RESOLVE_HPP
#define QELICONV_HOST_NAME_RESOLVE_HPP

#include <string>

#include "module_folders.hpp"

namespace qel::host {

// A name a caller may open: the module file it resolves to.
struct resolved_name {
  std::string file_name;  // without ".so", case as on disk
};

// 0 and the module file `requested` denotes in the scanned `folders`, or EINVAL (a name no
// module may have) or ENOENT, with `reason` set for a user's name. `for_need`: the name is a
// module's need, which may name the host's own "_" modules and gets no reason of its own.
int resolve_name(module_folders& folders, const char* requested, bool for_need, resolved_name* out,
                 std::string* reason);

}  // namespace qel::host

#endif
