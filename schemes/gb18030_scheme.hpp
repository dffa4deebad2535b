// SPDX-License-Identifier: MIT
// The description gb18030 and gbk share: the Standard's one decoder for both, and the two
// encoders' rules. Only the euro sign's single byte and the four-byte codes tell them apart.
#ifndef QELICONV_SCHEMES_GB18030_SCHEME_HPP
#define QELICONV_SCHEMES_GB18030_SCHEME_HPP

#include <qeliconv/gb18030.h>
#include <qeliconv/leadtrail.h>
#include <qeliconv/module.h>

#include <iterator>

#include "gb18030_ranges.hpp"

namespace qel::gb18030 {

// ASCII, and 0x80 as U+20AC: read by both, written only by gbk (gb18030 writes 0xA2 0xE3).
inline constexpr leadtrail_single singles[] = {
    {0x00, 0x80, 0x00, LEADTRAIL_BOTH},
    {0x20AC, 1, 0x80, LEADTRAIL_READ_ONLY},
};
inline constexpr leadtrail_single gbk_singles[] = {
    {0x00, 0x80, 0x00, LEADTRAIL_BOTH},
    {0x20AC, 1, 0x80, LEADTRAIL_BOTH},
};
inline constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
inline constexpr leadtrail_bytes trails[] = {{0x40, 0x7E}, {0x80, 0xFE}};

// Private-use values of GB18030-2005 that the encoder still writes with the two-byte codes
// they had: the codes of the characters GB18030-2022 gave those codes.
inline constexpr leadtrail_alias private_use[] = {
    {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13}, {0xE791, 0xFE14},
    {0xE792, 0xFE15}, {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18}, {0xE796, 0xFE19},
    {0xE81E, 0x9FB4}, {0xE826, 0x9FB5}, {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7}, {0xE832, 0x9FB8},
    {0xE843, 0x9FB9}, {0xE854, 0x9FBA}, {0xE864, 0x9FBB},
};

constexpr gb18030_scheme make_scheme(bool gbk) {
  return {{gbk ? gbk_singles : singles, std::size(singles), leads, std::size(leads), trails,
           std::size(trails), 0, 0, 0, nullptr, 0, private_use, std::size(private_use), 0, 0,
           nullptr, 0},
          ranges,
          std::size(ranges),
          !gbk};
}

// The one table both need: index gb18030, the two-byte codes by pointer.
inline constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "_index-gb18030", nullptr},
    {0, nullptr, nullptr},
};

}  // namespace qel::gb18030

#endif
