// SPDX-License-Identifier: MIT
// What every engine does around its algorithm: finds the records of the scheme it serves, owns
// a per-converter block built from them, tells the host which part of that block changes while
// converting, and reads and writes bytes by the slots' contracts (module.h).
#ifndef QELICONV_HOST_ENGINE_HPP
#define QELICONV_HOST_ENGINE_HPP

#include <qeliconv/module.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "instance.hpp"
#include "internal.hpp"

namespace qel::host::engine {

// The scheme-wide `extra` record of the instance's scheme (scheme_ops), read as `Record`.
template <class Record>
const Record* scheme_record(const ces_instance* ces) {
  return static_cast<const Record*>(ops_of(ces)->extra);
}

// The scheme's `needs` list; the engines read each entry's own `extra` record.
inline const module_need* needs_of(const ces_instance* ces) { return ces->module->record->needs; }

template <class State>
State* state_of(const ces_instance* ces) {
  return static_cast<State*>(ces->state);
}

// For a block in which nothing changes between characters: the host snapshots nothing.
inline constexpr std::nullptr_t nothing_changes = nullptr;

// Whether `part` starts the block: the host saves and restores the first bytes of a decoder's
// block, so the part that changes must be those bytes. Evaluated on an inactive union member,
// which constructs no block.
template <class State, class Part>
constexpr bool comes_first(Part State::*part) {
  union probe {
    char none;
    State block;
    constexpr probe() : none() {}
    constexpr ~probe() {}
  } p;
  return static_cast<const void*>(&(p.block.*part)) == static_cast<const void*>(&p.block);
}

template <class Member>
struct member_of;
template <class State, class Part>
struct member_of<Part State::*> {
  using state = State;
  using part = Part;
};

// The bytes of the block the host snapshots: all of the changing part `Changing` (a pointer to
// the first member of State), which must come first, fit the host's buffer, and be plain bytes.
template <class State, auto Changing>
constexpr size_t snapshot_size() {
  if constexpr (std::is_null_pointer_v<decltype(Changing)>) {
    return 0;
  } else {
    using member = member_of<decltype(Changing)>;
    static_assert(std::is_same_v<typename member::state, State>,
                  "the changing part is a member of the engine's block");
    static_assert(std::is_standard_layout_v<State> && comes_first(Changing),
                  "the changing part of an engine's block comes first: the host snapshots the "
                  "block's first bytes");
    static_assert(std::is_trivially_copyable_v<typename member::part>,
                  "the host copies the changing part as bytes");
    static_assert(sizeof(typename member::part) <= max_state_snapshot,
                  "the changing part fits the host's snapshot");
    return sizeof(typename member::part);
  }
}

// Opens an engine's instance: allocates its block (value-initialised), lets `build` fill it
// from the scheme's records (false: records the engine cannot drive, EINVAL), then installs it
// and publishes its snapshot size. 0, EINVAL or ENOMEM; on failure the instance is untouched.
template <class State, auto Changing, class Build>
int open(ces_instance* ces, Build&& build) {
  constexpr size_t snapshot = snapshot_size<State, Changing>();
  if constexpr (snapshot == 0 && std::is_null_pointer_v<decltype(Changing)>) {
    // Nothing changes in it, and it is built from the module's records alone: one block for
    // all the module's instances, made by the first (a thread that loses the race to publish
    // its own frees it) and freed with the module (registry.cpp).
    struct held : shared_block {
      State st{};
    };
    std::atomic<shared_block*>& slot = entry_of(ces->module)->engine_block;
    shared_block* have = slot.load(std::memory_order_acquire);
    if (!have) {
      std::unique_ptr<held> made(new (std::nothrow) held);
      if (!made) return ENOMEM;
      if (!build(made->st)) return EINVAL;
      if (slot.compare_exchange_strong(have, made.get(), std::memory_order_acq_rel))
        have = made.release();
    }
    ces->state = &static_cast<held*>(have)->st;
    if (ces->host) info_of(ces)->state_size = 0;
    return 0;
  }
  std::unique_ptr<State> block(new (std::nothrow) State{});
  if (!block) return ENOMEM;
  if (!build(*block)) return EINVAL;
  ces->state = block.release();
  if (ces->host) info_of(ces)->state_size = snapshot;
  return 0;
}

template <class State>
int close(ces_instance* ces) {
  delete state_of<State>(ces);
  ces->state = nullptr;
  return 0;
}

// For a block open shared among the module's instances: the module's, not freed here.
inline int close_shared(ces_instance* ces) {
  ces->state = nullptr;
  return 0;
}

// Reading: consumes `n` bytes of the input and answers `result`, the value they read as.
inline uint32_t take(const unsigned char** in, uint32_t* in_left, uint32_t n, uint32_t result) {
  *in += n;
  *in_left -= n;
  return result;
}

// Writing: the `n` bytes at `bytes` if they all fit (1), else nothing (0: no room). A few bytes
// at most, in a plain loop, which the compiler specialises on the `n` of each path.
inline int put(unsigned char** out, uint32_t* out_left, const unsigned char* bytes, uint32_t n) {
  if (*out_left < n) return 0;
  for (uint32_t i = 0; i < n; ++i) (*out)[i] = bytes[i];
  *out += n;
  *out_left -= n;
  return 1;
}

}  // namespace qel::host::engine

#endif
