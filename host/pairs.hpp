// SPDX-License-Identifier: MIT
// What every converter of a pair of modules shares: the loop paths.cpp picks for the pair, the
// forms of its sides and its fast path's maps. Made on the pair's first open, once whatever
// the threads, and kept, read-only, until one of the two modules is released.
#ifndef QELICONV_HOST_PAIRS_HPP
#define QELICONV_HOST_PAIRS_HPP

#include <qeliconv/module.h>

#include <memory>

#include "converter.hpp"

namespace qel::host {

struct pair_setup {
  run_fn run = nullptr;
  ucs_units::form from_units{}, to_units{};
  const path_maps* maps = nullptr;  // null: the path has none
};

// The set-up of the pair of `cd`'s two sides, made by `make` if the pair has none yet. The
// caller holds both modules, so neither is released meanwhile. A warm call takes no lock and
// allocates nothing.
const pair_setup& shared_setup(const qel_iconv_converter* cd,
                               pair_setup (*make)(const qel_iconv_converter*,
                                                  std::unique_ptr<path_maps>& owned));

// Frees the set-up of every pair `m` is a side of: with `m` released, so that no converter
// holds it.
void forget_pairs(const loaded_module* m);

// Around a fork: the child starts with the lock free and no set-up half made.
void hold_pairs(bool hold);

}  // namespace qel::host

#endif
