// SPDX-License-Identifier: MIT
// What the vector paths between UTF-8 and the fixed-width forms (utf8_to_wide.hpp,
// wide_to_utf8.hpp) share: a unit of 2 or 4 bytes in either order, the order a side's units
// go in now (none before a marked form's first character, which stays the module's), and
// the choice of AVX2 where the CPU has it (SSE2, which every x86-64 has, elsewhere).
#ifndef QELICONV_HOST_PATHS_WIDE_UNITS_HPP
#define QELICONV_HOST_PATHS_WIDE_UNITS_HPP

// The C library's record of the CPU (glibc 2.33 on); its header is C that clang++ refuses.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define QEL_LIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../codecs.hpp"

namespace qel::host::paths::wide {

constexpr bool machine_low = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline void put(unsigned char* o, uint32_t u) {
  if constexpr (Bytes == 2) {
    uint16_t v = uint16_t(u);
    if (Low != machine_low) v = __builtin_bswap16(v);
    std::memcpy(o, &v, 2);
  } else {
    if (Low != machine_low) u = __builtin_bswap32(u);
    std::memcpy(o, &u, 4);
  }
}

template <unsigned Bytes, bool Low>
[[gnu::always_inline]] inline uint32_t get(const unsigned char* p) {
  if constexpr (Bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return Low != machine_low ? __builtin_bswap16(v) : v;
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return Low != machine_low ? __builtin_bswap32(v) : v;
  }
}

// How a side's units go now: their width, and 0 where the module takes the next character
// (a marked form at the start of its text), 1 high byte first, 2 low first.
struct order {
  unsigned bytes;
  int first;
};

// C is the side's codec: the marked UCS forms keep the order in an int32 state, utf-16 in
// its first byte (both 0 at the start, then 1 or 2), the unmarked forms have their own.
template <codec C>
[[gnu::always_inline]] inline order order_of(const side& s) {
  if constexpr (C == codec::ucs2 || C == codec::ucs4)
    return {C == codec::ucs2 ? 2u : 4u, *static_cast<const int32_t*>(s.ces->state)};
  else if constexpr (C == codec::utf16)
    return {2, *static_cast<const uint8_t*>(s.ces->state)};
  else
    return {s.units.bytes, s.units.low_first ? 2 : 1};
}

inline bool has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(QEL_LIBC_CPU_FEATURES)
  // What the C library found when the process started: no CPUID of our own (each one a trap
  // to the hypervisor in a virtual machine), and no libgcc start-up code run to ask it.
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Runs Loop::convert<Bytes, Low, Avx2>(c, max, args...), the instance for the side's unit
// width and order and for this CPU; 0 while the module takes the next character. Four-byte
// units take the AVX2 instance only where Loop::avx2_units4 says it has one.
template <class Loop, class... Args>
[[gnu::always_inline]] inline size_t run_in_order(order w, io& c, size_t max, Args... args) {
  if (w.first == 0) return 0;
  const bool avx2 = has_avx2(), low = w.first == 2;
  if (w.bytes == 2)
    return low ? (avx2 ? Loop::template convert<2, true, true>(c, max, args...)
                       : Loop::template convert<2, true, false>(c, max, args...))
               : (avx2 ? Loop::template convert<2, false, true>(c, max, args...)
                       : Loop::template convert<2, false, false>(c, max, args...));
  const bool avx2_4 = avx2 && Loop::avx2_units4;
  return low ? (avx2_4 ? Loop::template convert<4, true, Loop::avx2_units4>(c, max, args...)
                       : Loop::template convert<4, true, false>(c, max, args...))
             : (avx2_4 ? Loop::template convert<4, false, Loop::avx2_units4>(c, max, args...)
                       : Loop::template convert<4, false, false>(c, max, args...));
}

}  // namespace qel::host::paths::wide

#endif
