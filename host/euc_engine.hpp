// The EUC engine's per-converter block, shared with the converter's inline steps.
#ifndef QELICONV_HOST_EUC_ENGINE_HPP
#define QELICONV_HOST_EUC_ENGINE_HPP

#include <qeliconv/module.h>

namespace qel::host::euc {

constexpr int max_codesets = 4;  // code sets 0..3: plain, high bytes, SS2, SS3

struct codeset {
  const charset_table* table;
  unsigned char prefix;  // 0 for none
  int code_bytes;        // 1 (7- or 8-bit codes) or 2 (14-bit codes)
};

struct euc_state {
  codeset sets[max_codesets];
  int count;
  int plain_high;  // the code set without prefix whose bytes have bit 7 set, or -1
};

}  // namespace qel::host::euc

#endif
