// SPDX-License-Identifier: MIT
// A 256-entry byte map, the map of the pairs whose bytes mostly go out as one byte each (or
// one unit): each byte's code in the target, or `slow` where the steps must take it.
#ifndef QELICONV_HOST_PATHS_BYTE_MAP_HPP
#define QELICONV_HOST_PATHS_BYTE_MAP_HPP

#include <cstdint>
#include <memory>
#include <qeliconv/forms/utf7_alphabet.hpp>

#include "../converter.hpp"

namespace qel::host::paths {

constexpr uint16_t slow = 0xFFFF;

struct byte_map : path_maps {
  uint16_t codes[256];
};

inline const uint16_t* byte_map_of(const qel_iconv_converter* cd) {
  return static_cast<const byte_map&>(*cd->maps).codes;
}

// A byte map from `code(b)`, a code above 0xFF meaning `slow`.
template <class F>
std::unique_ptr<path_maps> build_byte_map(F code) {
  auto m = std::make_unique<byte_map>();
  for (unsigned b = 0; b < 256; ++b) {
    const uint16_t c = code(b);
    m->codes[b] = c <= 0xFF ? c : slow;
  }
  return m;
}

// Copies the bytes from `ip` up to `end` through `map` until one maps to a code above 0xFF
// (`slow`); returns where it stopped. `Wide` goes eight at a time while it can, one test for
// all eight: a gain where stretches are long (between table sets), a loss where they are a
// word long (UTF-7 around accented letters).
template <bool Wide>
[[gnu::always_inline]] inline const unsigned char* copy_mapped(const uint16_t* map,
                                                               const unsigned char* ip,
                                                               const unsigned char* end,
                                                               unsigned char*& op) {
  unsigned char* o = op;
  while (Wide && end - ip >= 8) {
    uint16_t c0 = map[ip[0]], c1 = map[ip[1]], c2 = map[ip[2]], c3 = map[ip[3]];
    uint16_t c4 = map[ip[4]], c5 = map[ip[5]], c6 = map[ip[6]], c7 = map[ip[7]];
    if ((c0 | c1 | c2 | c3 | c4 | c5 | c6 | c7) > 0xFF) break;
    o[0] = static_cast<unsigned char>(c0);
    o[1] = static_cast<unsigned char>(c1);
    o[2] = static_cast<unsigned char>(c2);
    o[3] = static_cast<unsigned char>(c3);
    o[4] = static_cast<unsigned char>(c4);
    o[5] = static_cast<unsigned char>(c5);
    o[6] = static_cast<unsigned char>(c6);
    o[7] = static_cast<unsigned char>(c7);
    ip += 8;
    o += 8;
  }
  while (ip < end && map[*ip] <= 0xFF) *o++ = static_cast<unsigned char>(map[*ip++]);
  op = o;
  return ip;
}

// Outside a run UTF-7 writes these characters as their own byte, and reads these bytes as
// themselves.
inline bool utf7_writes_itself(uint32_t u) {
  const utf7::cls k = utf7::write_class(u);
  return k != utf7::encoded && k != utf7::plus;
}
inline bool utf7_reads_itself(uint32_t b) {
  const utf7::cls k = utf7::read_class(b);
  return k != utf7::encoded && k != utf7::plus;
}

}  // namespace qel::host::paths

#endif
