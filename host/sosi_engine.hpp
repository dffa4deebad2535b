// SPDX-License-Identifier: MIT
// The SO/SI engine's per-converter block, and what the converter sets in it: the EBCDIC line
// ends traded in the single-byte state only, where a byte is a byte and not half a pair.
#ifndef QELICONV_HOST_SOSI_ENGINE_HPP
#define QELICONV_HOST_SOSI_ENGINE_HPP

#include <qeliconv/module.h>
#include <qeliconv/sosi.h>

#include <cstdint>

namespace qel::host::sosi {

// What changes while converting, the part the host snapshots.
struct changing {
  uint32_t shifted;  // 1 between SO and SI: the bytes are pairs
  // The reader: 1 while the first of a two-value pair is out and its bytes are not yet
  // consumed (module.h's second-value rule).
  uint32_t half;
  // The writer: the first value of a pair it holds back until the next value decides, or 0.
  uint32_t held;
};

struct sosi_state {
  changing now;
  bool swap_lfnl;  // single bytes 0x15 and 0x25 trade places (QEL_ICONV_OPT_SWAP_LFNL)
  uint8_t shift_out, shift_in, first, last;
  uint32_t per_lead;   // trails per lead: last - first + 1
  uint32_t div_magic;  // n / per_lead == (n * div_magic) >> 32 for every n below 2^16
  const pointer_table* index;
  const sosi_scheme* scheme;
  // BMP values the writer's own rules touch (`encodes`, the pairs' first values): never
  // written by the inline step.
  uint64_t special[0x10000 / 64];
};

inline bool is_special(const sosi_state& st, uint32_t u) {
  return u > 0xFFFF || (st.special[u >> 6] >> (u & 63) & 1);
}

inline unsigned char swapped(const sosi_state& st, unsigned char b) {
  if (!st.swap_lfnl) return b;
  return b == 0x15 ? 0x25 : b == 0x25 ? 0x15 : b;
}

// Whether `ces` is an SO/SI scheme's instance.
bool is_sosi(const ces_instance* ces);
// Whether its single-byte half has the standard EBCDIC line ends (0x15 NEL, 0x25 LF) both
// ways, and so can trade them.
bool has_ebcdic_line_ends(const ces_instance* ces);
void set_swap(ces_instance* ces, bool swap);

}  // namespace qel::host::sosi

#endif
