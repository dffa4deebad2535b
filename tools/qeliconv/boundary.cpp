// SPDX-License-Identifier: MIT
// The cut rules. A piece may end at offset `at` only where the source's decoder, reading the
// whole text, has finished every character before `at` without looking past it and keeps
// nothing of them but what every other such place keeps too (the byte order read from a
// mark, which the pieces after the first are given): then converting the pieces apart and
// joining their outputs gives the whole text's output, its errors at the same bytes.
#include "boundary.hpp"

#include <qeliconv/qeliconv.h>

#include <cstring>

namespace qel::command {

namespace {

// The module a name opens, by the first of its names.
std::string module_of(const char* name, int* width) {
  qel_ces* ces = nullptr;
  if (qel_iconv_ces_open(name, &ces) != 0) return {};
  const char* const* names = qel_iconv_ces_names(ces);
  std::string m = names && names[0] ? names[0] : "";
  if (width) *width = qel_iconv_ces_width(ces);
  qel_iconv_ces_close(ces);
  return m;
}

bool one_of(const std::string& m, std::initializer_list<const char*> list) {
  for (const char* s : list)
    if (m == s) return true;
  return false;
}

bool is_8bit_set(const char* name, int width) {
  const char* family = "";
  qel_iconv_describe(name, &family, nullptr);
  size_t n = std::strlen(family);
  return width == 1 && n >= 9 && std::strcmp(family + n - 9, "8-bit set") == 0;
}

}  // namespace

cut_rule source_rule(const char* name) {
  int width = 0;
  std::string m = module_of(name, &width);
  if (m.empty()) return cut_rule::none;
  if (is_8bit_set(name, width)) return cut_rule::any_byte;
  // UTF-8: a byte below 0x80 is never inside a multibyte form, so the decoder reading it
  // has ended whatever came before (a cut form is invalid before it) and reads it alone.
  // EUC (euc-jp, gb2312): every byte of a two- or three-byte code is 0x8E, 0x8F or
  // 0xA1..0xFE, and the engine ends a code at the first byte outside them, so a byte below
  // 0x80 is always a character alone. The lead/trail schemes (shift_jis, cp932, big5,
  // euc-kr, cp936, cp950, johab, big5-hkscs): a code is a lead and one byte after it, and no lead
  // is below 0x80; such a byte is either alone or the last byte of a pair (a valid or invalid one;
  // an ASCII byte after a lead is read alone again), so nothing goes on past it. After any other
  // byte of Shift_JIS or Big5 a trail may follow a lead, which no look back can tell.
  if (one_of(m, {"utf-8", "euc-jp", "gb2312", "shift_jis", "cp932", "big5", "euc-kr", "cp936",
                 "cp950", "johab", "big5-hkscs", "big5-hkscs-2004"}))
    return cut_rule::after_ascii;
  // gbk and gb18030 read four-byte codes lead, digit, lead, digit (0x30..0x39): a byte
  // below 0x80 but no digit is alone or a pair's trail, and a four-byte code that meets one
  // in its third or fourth place ends before it (the engine reads the rest again).
  if (one_of(m, {"gbk", "gb18030"})) return cut_rule::after_ascii_no_digit;
  if (one_of(m, {"ucs-2le", "ucs-2be", "ucs-2-marked", "iso-10646-ucs-2"})) return cut_rule::unit2;
  // After a unit that is no high surrogate in either byte order, whatever the order read.
  if (one_of(m, {"utf-16", "utf-16le", "utf-16be"})) return cut_rule::utf16;
  if (one_of(m, {"ucs-4le", "ucs-4be", "iso-10646-ucs-4", "utf-32", "utf-32le", "utf-32be"}))
    return cut_rule::unit4;
  return cut_rule::none;
}

bool target_stateless(const char* name, std::string& explicit_order) {
  int width = 0;
  std::string m = module_of(name, &width);
  explicit_order = name;
  if (m.empty()) return false;
  if (is_8bit_set(name, width)) return true;
  if (one_of(m,
             {"utf-8",    "euc-jp",  "gb2312",  "shift_jis",  "cp932",   "big5",     "euc-kr",
              "cp936",    "cp950",   "johab",   "big5-hkscs", "gbk",     "gb18030",  "utf-16le",
              "utf-16be", "ucs-2le", "ucs-2be", "ucs-4le",    "ucs-4be", "utf-32le", "utf-32be"}))
    return true;
  // The marked forms write their mark before the first character and each one alone after
  // it, in the order the mark says: the pieces after the first are written by the module
  // of that order, without a mark.
  const char* le = nullptr;
  const char* be = nullptr;
  size_t mark = 2;
  if (m == "utf-16") le = "utf-16le", be = "utf-16be";
  if (m == "ucs-2-marked" || m == "iso-10646-ucs-2") le = "ucs-2le", be = "ucs-2be";
  if (m == "utf-32") le = "utf-32le", be = "utf-32be", mark = 4;
  if (m == "iso-10646-ucs-4") le = "ucs-4le", be = "ucs-4be", mark = 4;
  if (!le) return false;
  // The order the target writes, from its mark before "A".
  qel_iconv_t cd = qel_iconv_open(name, "utf-8");
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) return false;
  char a[] = "A", buf[16];
  char *ip = a, *op = buf;
  size_t il = 1, ol = sizeof buf;
  size_t r = qel_iconv(cd, &ip, &il, &op, &ol);
  qel_iconv_close(cd);
  size_t n = sizeof buf - ol;
  if (r == size_t(-1) || n != 2 * mark) return false;
  static const unsigned char le2[] = {0xFF, 0xFE}, be2[] = {0xFE, 0xFF};
  static const unsigned char le4[] = {0xFF, 0xFE, 0, 0}, be4[] = {0, 0, 0xFE, 0xFF};
  if (std::memcmp(buf, mark == 2 ? le2 : le4, mark) == 0)
    explicit_order = le;
  else if (std::memcmp(buf, mark == 2 ? be2 : be4, mark) == 0)
    explicit_order = be;
  else
    return false;
  return true;
}

bool cut_at(cut_rule rule, unsigned long long at, const unsigned char* p, size_t before) {
  switch (rule) {
    case cut_rule::none:
      return false;
    case cut_rule::any_byte:
      return true;
    case cut_rule::after_ascii:
      return before >= 1 && p[-1] < 0x80;
    case cut_rule::after_ascii_no_digit:
      return before >= 1 && p[-1] < 0x80 && (p[-1] < 0x30 || p[-1] > 0x39);
    case cut_rule::unit2:
      return at % 2 == 0;
    case cut_rule::utf16: {
      if (at % 2 != 0 || before < 2) return false;
      auto high = [](unsigned b) { return b >= 0xD8 && b <= 0xDB; };
      return !high(p[-2]) && !high(p[-1]);
    }
    case cut_rule::unit4:
      return at % 4 == 0;
  }
  return false;
}

}  // namespace qel::command
