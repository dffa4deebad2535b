// SPDX-License-Identifier: MIT
// The transliteration table (generated/translit_table.cpp, written by
// tools/generators/gen_translit.py): for each character, its candidate replacements, nearest
// first.
#ifndef QELICONV_HOST_TRANSLIT_TABLE_HPP
#define QELICONV_HOST_TRANSLIT_TABLE_HPP

#include <cstddef>
#include <cstdint>

namespace qel::host::translit {

// `keys[i]` (sorted) has its list at `pool[starts[i]]`: the number of candidates, then each
// candidate as its length in UTF-16 units and the units.
extern const uint32_t keys[];
extern const uint16_t starts[];
extern const uint16_t pool[];
extern const size_t count;
// No candidate is longer (the generator checks it).
constexpr size_t longest = 32;

}  // namespace qel::host::translit

#endif
