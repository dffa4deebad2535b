// SPDX-License-Identifier: MIT
// The EUC engine's per-converter block, shared with the converter's inline steps.
#ifndef QELICONV_HOST_EUC_ENGINE_HPP
#define QELICONV_HOST_EUC_ENGINE_HPP

#include <qeliconv/module.h>

namespace qel::host::euc {

// Code sets 0..3 (plain, high bytes, SS2, SS3), and more behind two-byte prefixes (EUC-TW's
// planes).
constexpr int max_codesets = 12;

struct codeset {
  const charset_table* table;
  unsigned char prefix;   // 0 for none
  unsigned char prefix2;  // the byte after the prefix that names the set, 0 for none
  int code_bytes;         // 1 (7- or 8-bit codes) or 2 (14- or 16-bit codes, table94.hpp)
};

struct euc_state {
  codeset sets[max_codesets];
  int count;
  int plain_high;  // the code set without prefix whose bytes have bit 7 set, or -1
  // Code set 0 has no page at or above this value, so the encoder need not look there
  // (JIS-Roman and ASCII stop far below the kana and hanzi).
  uint32_t plain_end;
};

// One past the last value that the pages of `t` map.
inline uint32_t pages_end(const charset_table* t) {
  int last = 255;
  while (last >= 0 && !t->from_ucs[last]) --last;
  return uint32_t(last + 1) << 8;
}

}  // namespace qel::host::euc

#endif
