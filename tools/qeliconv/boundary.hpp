// SPDX-License-Identifier: MIT
// Where a text may be cut into pieces that convert on their own: the places after which the
// source's decoder keeps nothing of what came before, and which targets may be written in
// pieces.
#ifndef QELICONV_TOOLS_BOUNDARY_HPP
#define QELICONV_TOOLS_BOUNDARY_HPP

#include <cstddef>
#include <string>

namespace qel::command {

// How a source may be cut; `none` for the schemes that carry state from one character to
// the next (UTF-7, ISO 2022) and those not known here.
enum class cut_rule {
  none,
  any_byte,              // 8-bit table sets: every byte is a character
  after_ascii,           // UTF-8, EUC and the lead/trail schemes: after a byte below 0x80
  after_ascii_no_digit,  // gbk and gb18030: after a byte below 0x80 that is no digit
  unit2,                 // UCS-2: at an even offset
  utf16,                 // UTF-16: at an even offset not after a (possible) high surrogate
  unit4,                 // UCS-4, UTF-32: at an offset divisible by four
};

// The rule for the source `name` opens; none where it cannot be cut.
cut_rule source_rule(const char* name);

// Whether `name` opens a target that writes each character alone once its first is written
// (no shift state, no open run). `explicit_order` becomes the module that writes the same
// without a byte-order mark where the target writes one before its first character (utf-16:
// utf-16le or utf-16be, as its mark says), else `name` itself.
bool target_stateless(const char* name, std::string& explicit_order);

// Whether a piece may end at offset `at` of the text (counted from its first byte), `p`
// pointing at that offset with `before` bytes readable before it.
bool cut_at(cut_rule rule, unsigned long long at, const unsigned char* p, size_t before);

}  // namespace qel::command

#endif
