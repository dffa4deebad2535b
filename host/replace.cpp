// SPDX-License-Identifier: MIT
#include "replace.hpp"

#include <cstring>
#include <vector>

#include "instance.hpp"

namespace qel::host {

replace_result write_replacement(ces_instance* to, encode_fn encode, const uint32_t* ucs, size_t n,
                                 unsigned char* op, size_t room) {
  // The target's state before the first character, to undo a replacement that does not fit
  // whole. A module that declares no state size keeps none the host could restore.
  size_t size = to->state ? info_of(to)->state_size : 0;
  unsigned char small[64];
  std::vector<unsigned char> large;
  unsigned char* saved = small;
  if (size > sizeof small) {
    large.resize(size);
    saved = large.data();
  }
  if (size) std::memcpy(saved, to->state, size);

  unsigned char* o = op;
  uint32_t left = room > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(room), before = left;
  for (size_t i = 0; i < n; ++i) {
    int r = encode(to, ucs[i], &o, &left);
    if (r != 1) {
      if (size) std::memcpy(to->state, saved, size);
      return {r, 0};
    }
  }
  return {1, size_t(before - left)};
}

}  // namespace qel::host
