// SPDX-License-Identifier: MIT
// A seal on the source state that qel_iconv_get_state hands out, so that qel_iconv_set_state
// writes into a decoder's state block only bytes this process's library wrote from a
// decoder of the same module: a decoder's state holds indexes the engines trust.
#ifndef QELICONV_HOST_STATE_SEAL_HPP
#define QELICONV_HOST_STATE_SEAL_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel::host {

constexpr size_t state_seal_size = 8;

// The seal of `size` state bytes of a decoder of the module `module` (its key).
uint64_t state_seal(std::string_view module, const void* state, size_t size);

}  // namespace qel::host

#endif
