// SPDX-License-Identifier: MIT
// JIS X 0213's 25 characters that Unicode writes as a base and a combining mark (the kana
// with the semi-voiced mark, the IPA vowels with accents, the tone bars), by plane-1 row and
// cell, and their pointers in the EUC and Shift_JIS lead/trail layouts of the schemes that
// read them (euc-jisx0213, shift_jisx0213, euc-jis-2004, shift_jis_2004), or their codes in
// the ISO 2022 schemes (iso-2022-jp-3, iso-2022-jp-2004). The tables leave
// these codes empty; tools/generators/gen_jisx0213.py checks every source has exactly these.
#ifndef QELICONV_SCHEMES_JISX0213_PAIRS_HPP
#define QELICONV_SCHEMES_JISX0213_PAIRS_HPP

#include <qeliconv/iso2022.h>
#include <qeliconv/leadtrail.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::jisx0213 {

struct composed {
  uint32_t row, cell, first, second;
};

inline constexpr composed pairs[] = {
    {4, 87, 0x304B, 0x309A},  {4, 88, 0x304D, 0x309A},  {4, 89, 0x304F, 0x309A},
    {4, 90, 0x3051, 0x309A},  {4, 91, 0x3053, 0x309A},  {5, 87, 0x30AB, 0x309A},
    {5, 88, 0x30AD, 0x309A},  {5, 89, 0x30AF, 0x309A},  {5, 90, 0x30B1, 0x309A},
    {5, 91, 0x30B3, 0x309A},  {5, 92, 0x30BB, 0x309A},  {5, 93, 0x30C4, 0x309A},
    {5, 94, 0x30C8, 0x309A},  {6, 88, 0x31F7, 0x309A},  {11, 36, 0x00E6, 0x0300},
    {11, 40, 0x0254, 0x0300}, {11, 41, 0x0254, 0x0301}, {11, 42, 0x028C, 0x0300},
    {11, 43, 0x028C, 0x0301}, {11, 44, 0x0259, 0x0300}, {11, 45, 0x0259, 0x0301},
    {11, 46, 0x025A, 0x0300}, {11, 47, 0x025A, 0x0301}, {11, 69, 0x02E9, 0x02E5},
    {11, 70, 0x02E5, 0x02E9},
};
inline constexpr size_t pair_count = sizeof pairs / sizeof pairs[0];

// EUC: leads 0x8E, 0xA1..0xFE and trails 0xA1..0xFE, so row r (byte 0xA0 + r) is lead r.
constexpr uint32_t euc_pointer(uint32_t row, uint32_t cell) { return row * 94 + cell - 1; }

// Shift_JIS: two rows a lead, the odd row on trails 0x40..0x9E (0x7F skipped), the even on
// 0x9F..0xFC; leads 0x81..0x9F, then 0xE0.. (pointers number leads and trails in order).
constexpr uint32_t sjis_pointer(uint32_t row, uint32_t cell) {
  uint32_t lead = (row - 1) / 2;  // lead number
  uint32_t trail = row % 2 ? cell - 1 : cell + 93;
  return lead * 188 + trail;
}

template <uint32_t (*Pointer)(uint32_t, uint32_t)>
constexpr std::array<leadtrail_pair, pair_count> pairs_in() {
  std::array<leadtrail_pair, pair_count> out{};
  for (size_t i = 0; i < pair_count; ++i)
    out[i] = {Pointer(pairs[i].row, pairs[i].cell), pairs[i].first, pairs[i].second};
  return out;
}

inline constexpr auto euc_pairs = pairs_in<euc_pointer>();
inline constexpr auto sjis_pairs = pairs_in<sjis_pointer>();

// ISO 2022: the two bytes 0x20 + row, 0x20 + cell.
constexpr std::array<iso2022_pair, pair_count> iso_pairs_in() {
  std::array<iso2022_pair, pair_count> out{};
  for (size_t i = 0; i < pair_count; ++i)
    out[i] = {uint16_t((0x20 + pairs[i].row) << 8 | (0x20 + pairs[i].cell)), 0, pairs[i].first,
              pairs[i].second};
  return out;
}
inline constexpr auto iso_pairs = iso_pairs_in();

}  // namespace qel::jisx0213

#endif
