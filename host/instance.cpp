// SPDX-License-Identifier: MIT
#include "instance.hpp"

#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "internal.hpp"
#include "registry.hpp"

namespace qel::host {

// Opens and closes scheme instances, and exports the C calls that drive them and the generic
// handlers a scheme can use for its own operations. An open takes a module from the registry,
// links instance, module and host info inside one block, then runs the scheme's open; close undoes
// this in reverse. The exported calls forward through the operations table in the module's record,
// so an instance must be open before they are used.
static_assert(std::is_standard_layout_v<instance_block>, "an instance is its block's address");

int open_instance_in(const char* name, instance_block* block) {
  loaded_module* m = nullptr;
  if (int err = registry::get().open_scheme(name, &m)) return err;
  ces_instance* ces = &block->ces;
  *ces = {nullptr, m, &block->info};
  // The scheme's open may already use `host` and `module`, so both are set before it runs. Any
  // nonzero answer becomes EINVAL, and the module reference just taken is given back.
  if (ops_of(ces)->open(ces, nullptr) != 0) {
    registry::drop(m);
    return EINVAL;
  }
  return 0;
}

int close_instance_in(instance_block* block) {
  ces_instance* ces = &block->ces;
  // Close runs while the module is still held, since its operations come from that module; the
  // reference is dropped even if close fails.
  int err = ops_of(ces)->close(ces);
  registry::drop(ces->module);  // the module stays loaded (registry.hpp)
  return err;
}

int open_instance(const char* name, ces_instance** out) {
  if (!out) return EINVAL;
  *out = nullptr;
  auto* block = new instance_block;
  if (int err = open_instance_in(name, block)) {
    delete block;
    return err;
  }
  *out = &block->ces;
  return 0;
}

int close_instance(ces_instance* ces) {
  if (!ces) return EINVAL;
  auto* block = reinterpret_cast<instance_block*>(ces);  // the block's first member
  int err = close_instance_in(block);
  // The block goes whatever close answered, so the caller must not use or close the instance again
  // after an error.
  delete block;
  return err;
}

}  // namespace qel::host

using namespace qel::host;

extern "C" {

QEL_API int qel_iconv_ces_open_func(ces_instance* ces, const void*) {
  if (ces->host) {  // an instance of the host's: its block has room
    instance_info* info = info_of(ces);
    // The array has no initializer, so a new block's bytes are indeterminate until cleared here.
    std::memset(info->generic_state, 0, generic_state_size);
    ces->state = info->generic_state;
    info->state_size = generic_state_size;
    return 0;
  }
  void* block = std::calloc(1, generic_state_size);
  if (!block) return ENOMEM;
  ces->state = block;
  return 0;
}

QEL_API int qel_iconv_ces_close_func(ces_instance* ces) {
  // Only state from calloc is freed; `generic_state` lies inside the instance's block and goes
  // with it.
  if (!ces->host || ces->state != info_of(ces)->generic_state) std::free(ces->state);
  ces->state = nullptr;
  return 0;
}

QEL_API void qel_iconv_ces_reset_func(ces_instance* ces) {
  // Clears a fixed 8 bytes, so it fits only state at least that large, such as the generic open
  // gives.
  if (ces->state) std::memset(ces->state, 0, generic_state_size);
}

QEL_API void qel_iconv_ces_holds_values(ces_instance* ces) {
  if (ces && ces->host) info_of(ces)->holds_values = true;
}

QEL_API void qel_iconv_ces_no_func(ces_instance*) {}
QEL_API int qel_iconv_ces_zero(ces_instance*) { return 0; }
QEL_API int qel_iconv_ces_nbits7(ces_instance*) { return 7; }
QEL_API int qel_iconv_ces_nbits8(ces_instance*) { return 8; }

QEL_API int qel_iconv_ces_open(const char* name, ces_instance** ces) {
  return open_instance(name, ces);
}
QEL_API int qel_iconv_ces_close(ces_instance* ces) { return close_instance(ces); }
QEL_API void qel_iconv_ces_reset(ces_instance* ces) { ops_of(ces)->reset(ces); }
QEL_API int qel_iconv_ces_encode(ces_instance* ces, uint32_t ucs, unsigned char** out,
                                 uint32_t* out_left) {
  return ops_of(ces)->encode(ces, ucs, out, out_left);
}
// One character per call, as this call has always answered: bytes that carry only state go
// with the character after them, and are given back, state and all, when the input ends
// before it.
QEL_API uint32_t qel_iconv_ces_decode(ces_instance* ces, const unsigned char** in,
                                      uint32_t* in_left) {
  auto decode = ops_of(ces)->decode;
  unsigned char saved[max_state_snapshot];
  const size_t size =
      ces->state && info_of(ces)->state_size <= sizeof saved ? info_of(ces)->state_size : 0;
  if (size) std::memcpy(saved, ces->state, size);
  const unsigned char* start = *in;
  const uint32_t start_left = *in_left;
  uint32_t u;
  do {
    u = decode(ces, in, in_left);
  } while (u == UCS_STATE_ONLY);
  // A lone SO, for example, is consumed as UCS_STATE_ONLY, then the empty input gives UCS_NO_CHAR:
  // `*in` moves back one byte and `*in_left` returns to 1.
  if (u == UCS_NO_CHAR && *in != start) {
    if (size) std::memcpy(ces->state, saved, size);
    *in = start;
    *in_left = start_left;
  }
  return u;
}
QEL_API const char* const* qel_iconv_ces_names(ces_instance* ces) {
  return ops_of(ces)->names(ces);
}
QEL_API int qel_iconv_ces_bits(ces_instance* ces) { return ops_of(ces)->bits(ces); }
QEL_API int qel_iconv_ces_width(ces_instance* ces) { return ops_of(ces)->width(ces); }

}  // extern "C"
