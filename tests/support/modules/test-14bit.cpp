// SPDX-License-Identifier: MIT
// test-14bit: a small 14-bit table for the two-byte path of the table-driven scheme.
#include <qeliconv/charset_module.hpp>

namespace {

// clang-format off
// Row 0x00: one-byte codes; 0x41 is mapped, so a two-byte code starting with 0x41 can
// never be read back.
constexpr qel::row_14 row_00 = [] {
  qel::row_14 r{};
  for (auto& e : r) e = UCS_BAD_CHAR;
  r[0x00] = 0x0000;  // code 0x00 is written as the single byte 0x00
  r[0x41] = 0x0041;  // mapped one-byte code
  return r;
}();
// Row 0x12: 0x1234 -> U+4E00, written as 0x12 0x34.
constexpr qel::row_14 row_12 = [] {
  qel::row_14 r{};
  for (auto& e : r) e = UCS_BAD_CHAR;
  r[0x34] = 0x4E00;
  return r;
}();
// Row 0x41: 0x4142 -> U+4E01 is encodable but unreadable (0x41 decodes alone).
constexpr qel::row_14 row_41 = [] {
  qel::row_14 r{};
  for (auto& e : r) e = UCS_BAD_CHAR;
  r[0x42] = 0x4E01;
  return r;
}();
// Row 0x21: 0x2121 -> U+3000, the usual first code of a national set.
constexpr qel::row_14 row_21 = [] {
  qel::row_14 r{};
  for (auto& e : r) e = UCS_BAD_CHAR;
  r[0x21] = 0x3000;
  return r;
}();
// clang-format on

constexpr qel::to_ucs_14 to_ucs = [] {
  qel::to_ucs_14 t{};
  t[0x00] = row_00.data();
  t[0x12] = row_12.data();
  t[0x21] = row_21.data();
  t[0x41] = row_41.data();
  return t;
}();

}  // namespace

QEL_TABLE_MODULE("test-14bit", to_ucs);
