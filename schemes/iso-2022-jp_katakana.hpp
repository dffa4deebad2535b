// SPDX-License-Identifier: MIT AND BSD-3-Clause
// The full-width katakana that ISO-2022-JP writes for each half-width one,
// U+FF61..U+FF9F in order.
// Written by tools/gen_scheme_data.py; never edit by hand.
// Base: index-iso-2022-jp-katakana.txt of the WHATWG Encoding Standard, no differences applied.
// Identifier: 6ffc12c11f6eab1ccb3dada740d9b0db096ef0b0783c3bd5ec951dcb4a44b95e
// Date: 2024-09-18
#ifndef QELICONV_SCHEMES_ISO_2022_JP_KATAKANA_HPP
#define QELICONV_SCHEMES_ISO_2022_JP_KATAKANA_HPP

#include <cstdint>

namespace qel::iso2022jp {

// clang-format off
inline constexpr uint16_t katakana[63] = {
  /* FF61 */ 0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3,
  /* FF69 */ 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,
  /* FF71 */ 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF,
  /* FF79 */ 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF,
  /* FF81 */ 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,
  /* FF89 */ 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF,
  /* FF91 */ 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA,
  /* FF99 */ 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
// clang-format on

}  // namespace qel::iso2022jp

#endif
