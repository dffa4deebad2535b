// SPDX-License-Identifier: MIT
#include "state_seal.hpp"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace qel::host {

namespace {

struct sip_key {
  uint64_t k0, k1;
};

// A key of the process, drawn once: a sealed state is good only where it was made.
sip_key process_key() {
  static const sip_key key = [] {
    sip_key k{};
    if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
      // No entropy source: the clock and the key's own address still keep states from
      // another run out, which is what the seal is for (not secrecy from this process).
      k.k0 = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k.k1 = reinterpret_cast<uintptr_t>(&k) ^ 0x736f6d6570736575ull;
    }
    return k;
  }();
  return key;
}

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-2-4 over the concatenation of the pieces.
class siphash {
 public:
  explicit siphash(sip_key k)
      : v0_(k.k0 ^ 0x736f6d6570736575ull),
        v1_(k.k1 ^ 0x646f72616e646f6dull),
        v2_(k.k0 ^ 0x6c7967656e657261ull),
        v3_(k.k1 ^ 0x7465646279746573ull) {}

  void add(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      tail_ |= static_cast<uint64_t>(p[i]) << (8 * (length_ % 8));
      if (++length_ % 8 == 0) {
        block(tail_);
        tail_ = 0;
      }
    }
  }

  uint64_t finish() {
    block(tail_ | static_cast<uint64_t>(length_ & 0xFF) << 56);
    v2_ ^= 0xFF;
    for (int i = 0; i < 4; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_, v1_ = rotl(v1_, 13), v1_ ^= v0_, v0_ = rotl(v0_, 32);
    v2_ += v3_, v3_ = rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = rotl(v1_, 17), v1_ ^= v2_, v2_ = rotl(v2_, 32);
  }
  void block(uint64_t m) {
    v3_ ^= m;
    round(), round();
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  size_t length_ = 0;
};

}  // namespace

uint64_t state_seal(std::string_view module, const void* state, size_t size) {
  siphash h(process_key());
  const uint64_t lengths[2] = {module.size(), size};
  h.add(lengths, sizeof lengths);
  h.add(module.data(), module.size());
  h.add(state, size);
  return h.finish();
}

}  // namespace qel::host
