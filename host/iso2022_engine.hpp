// SPDX-License-Identifier: MIT
// The ISO 2022 engine's per-converter block, shared with the converter's inline steps.
#ifndef QELICONV_HOST_ISO2022_ENGINE_HPP
#define QELICONV_HOST_ISO2022_ENGINE_HPP

#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

namespace qel::host::iso2022 {

constexpr unsigned char esc = 0x1B, so = 0x0E, si = 0x0F;
constexpr unsigned char ss2 = 'N', ss3 = 'O';  // after ESC
constexpr int max_sets = 16;
constexpr int max_escape = 8;
constexpr int max_firsts = 32;
struct set_info {
  const charset_table* table;  // a G0 set's 7- or 8-bit table, else a 94x94 set's (table94)
  int32_t shift;               // ISO2022_SHIFT_*, without the flags
  uint8_t bytes;               // per character: 1 or 2
  uint8_t upper;               // one byte per character, the table's codes 0xA0..0xFF
  uint8_t in_order;            // ISO2022_IN_ORDER
  unsigned char escape[max_escape];
  int escape_len;
  const iso2022_pair*
      pairs;  // ISO2022_RULES: codes of two values, codes never written, one-way writes
  uint32_t pair_count;
  const uint16_t* unwritten;
  uint32_t unwritten_count;
  const iso2022_one_way* one_way;
  uint32_t one_way_count;
};

// What changes while converting; a flat block at the start of the state, which the host may
// copy and restore.
struct dynamic_state {
  int8_t g[4];      // set index designated to G0..G3, -1 for none
  uint8_t shifted;  // SO in force: G1 is invoked
  uint8_t head;     // writer: the head designation (ISO2022_SHIFT_SO_HEAD) is still to come
  uint8_t half;     // reader: a pair's first value is out, its second to come
  uint32_t held;    // writer: a pair's first value held back, or 0
};

struct iso2022_state {
  dynamic_state now;  // must stay first
  dynamic_state initial;
  int count;
  int head;  // the set designated once at the head of the text, or -1
  set_info sets[max_sets];
  int first_count;  // the pairs' first values, sorted, without repeats
  uint32_t firsts[max_firsts];
  // A quick no for most values: outside the firsts' span, or low six bits no first has.
  uint32_t first_low, first_high;
  uint64_t first_bits;
};

}  // namespace qel::host::iso2022

#endif
