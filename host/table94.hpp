// SPDX-License-Identifier: MIT
// A 94x94 set's codes through either table form the engines accept: a 14-bit table indexed
// by the two 7-bit bytes (values in the BMP), or a 16-bit table of pointers
// (first - 0x21) * 94 + second - 0x21, for the sets whose values lie beyond the BMP (the
// upper CNS 11643 planes).
#ifndef QELICONV_HOST_TABLE94_HPP
#define QELICONV_HOST_TABLE94_HPP

#include <qeliconv/module.h>

#include <cstdint>

namespace qel::host::table94 {

inline bool usable(const charset_table* t) { return t->code_bits == 14 || t->code_bits == 16; }

// The value of code hi lo (each 0x21..0x7E), or UCS_BAD_CHAR.
inline uint32_t to_ucs(const charset_table* t, unsigned hi, unsigned lo) {
  if (t->code_bits != 16) return t->map_to_ucs(static_cast<uint16_t>(hi << 8 | lo));
  const auto* p = static_cast<const pointer_table*>(t->to_ucs);
  uint32_t pointer = (hi - 0x21) * 94 + lo - 0x21;
  return pointer < p->count ? p->to_ucs[pointer] : UCS_BAD_CHAR;
}

// The code (hi << 8 | lo, each 0x21..0x7E) of `ucs`, or UCS_BAD_CHAR.
inline uint16_t from_ucs(const charset_table* t, uint32_t ucs) {
  if (t->code_bits != 16) {
    if (ucs > 0xFFFF) return UCS_BAD_CHAR;
    uint16_t c = t->map_from_ucs(static_cast<uint16_t>(ucs));
    unsigned hi = c >> 8, lo = c & 0xFF;
    return hi - 0x21 < 94 && lo - 0x21 < 94 ? c : uint16_t(UCS_BAD_CHAR);
  }
  const auto* p = static_cast<const pointer_table*>(t->to_ucs);
  if ((ucs >> 8) >= p->page_count) return UCS_BAD_CHAR;
  const uint16_t* page = p->from_ucs[ucs >> 8];
  uint16_t pointer = page ? page[ucs & 0xFF] : uint16_t(UCS_BAD_CHAR);
  if (pointer >= 94 * 94) return UCS_BAD_CHAR;
  return static_cast<uint16_t>((pointer / 94 + 0x21) << 8 | (pointer % 94 + 0x21));
}

}  // namespace qel::host::table94

#endif
