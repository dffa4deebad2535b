// SPDX-License-Identifier: MIT
// Writing a converter's replacement characters (QEL_ICONV_REPLACE) through the target's own
// encode slot, so that a stateful target (a UTF-7 run, an ISO 2022 shift, the UCS-2 mark)
// stays correct around them.
#ifndef QELICONV_HOST_REPLACE_HPP
#define QELICONV_HOST_REPLACE_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

namespace qel::host {

using encode_fn = int (*)(ces_instance*, uint32_t, unsigned char**, uint32_t*);

struct replace_result {
  int result;    // 1 written, 0 no room, -1 the target cannot write one of them
  size_t bytes;  // bytes written (0 unless 1)
};

// Writes `ucs[0..n)` at `op` as one unit: all of it, or nothing with the target's state as
// it was. Out of line, so that the conversion loop keeps its positions in registers.
[[gnu::noinline]] replace_result write_replacement(ces_instance* to, encode_fn encode,
                                                   const uint32_t* ucs, size_t n, unsigned char* op,
                                                   size_t room);

}  // namespace qel::host

#endif
