// SPDX-License-Identifier: MIT
#include "pairs.hpp"

#include <atomic>
#include <mutex>

#include "internal.hpp"

namespace qel::host {

// One pair, in the list of its source's module (module_entry::pairs) and in the list of all.
// Kept for the life of the process, like the modules' slots, so that a thread walking a list
// never meets a freed node; only its set-up goes with its modules. On a line of its own: it
// is read by every open of its pair and written only when the set-up is made or freed.
struct alignas(64) pair_node {
  const loaded_module* from = nullptr;
  const loaded_module* to = nullptr;
  pair_node* next = nullptr;  // set before the node is published, never after
  pair_node* next_of_all = nullptr;
  std::atomic<bool> ready{false};  // `setup` holds the pair's set-up
  pair_setup setup;
  std::unique_ptr<path_maps> maps;  // what setup.maps points to
};

namespace {

// Taken only to make or free a set-up: never on a warm open, never with another lock held.
std::mutex pairs_mu;
pair_node* all_pairs = nullptr;  // with pairs_mu

}  // namespace

const pair_setup& shared_setup(const qel_iconv_converter* cd,
                               pair_setup (*make)(const qel_iconv_converter*,
                                                  std::unique_ptr<path_maps>& owned)) {
  module_entry* e = entry_of(cd->from->module);
  const loaded_module* to = cd->to->module;
  for (pair_node* n = e->pairs.load(std::memory_order_acquire); n; n = n->next)
    if (n->to == to && n->ready.load(std::memory_order_acquire)) return n->setup;
  std::lock_guard<std::mutex> lock(pairs_mu);
  pair_node* n = e->pairs.load(std::memory_order_relaxed);
  while (n && n->to != to) n = n->next;
  if (!n) {
    n = new pair_node;
    n->from = cd->from->module;
    n->to = to;
    n->next = e->pairs.load(std::memory_order_relaxed);
    n->next_of_all = all_pairs;
    all_pairs = n;
    e->pairs.store(n, std::memory_order_release);
  }
  if (!n->ready.load(std::memory_order_relaxed)) {
    n->setup = make(cd, n->maps);
    n->ready.store(true, std::memory_order_release);
  }
  return n->setup;
}

void forget_pairs(const loaded_module* m) {
  std::lock_guard<std::mutex> lock(pairs_mu);
  for (pair_node* n = all_pairs; n; n = n->next_of_all)
    if (n->from == m || n->to == m) {
      n->ready.store(false, std::memory_order_relaxed);
      n->setup = {};
      n->maps.reset();
    }
}

void hold_pairs(bool hold) {
  if (hold)
    pairs_mu.lock();
  else
    pairs_mu.unlock();
}

}  // namespace qel::host
