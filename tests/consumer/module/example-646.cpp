// SPDX-License-Identifier: MIT
// example-646: a module built outside the qeliconv tree, as docs/modules.md shows. A made-up
// national variant of ISO 646: US-ASCII with the pound sign at 0x23 and the section sign at
// 0x40. The table is all a table module holds; the framework derives the encoding side.
#include <qeliconv/charset_module.hpp>

namespace {

constexpr qel::to_ucs_7 to_ucs = [] {
  qel::to_ucs_7 t{};
  for (uint16_t c = 0; c < 128; ++c) t[c] = c;
  t[0x23] = 0x00A3;  // POUND SIGN
  t[0x40] = 0x00A7;  // SECTION SIGN
  return t;
}();

}  // namespace

QEL_TABLE_MODULE("example-646", to_ucs);
