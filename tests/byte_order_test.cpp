// SPDX-License-Identifier: MIT
// utf-16 and utf-32 in the byte order the system iconv, ICU and Python write and read here
// (a mark, then low byte first; low byte first without one), and lone surrogates refused by
// the UCS-4 forms both ways: qel_iconv row by row, and each row the system's iconv(3) agrees
// on through it too.
#include <gtest/gtest.h>
#include <iconv.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <map>
#include <string>

#include "support/scheme_replay.hpp"

namespace {

using scheme_replay::hex;
using scheme_replay::show;

struct outcome {
  std::string out;
  int err;    // 0 or EILSEQ
  size_t at;  // the input consumed
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  return os << show(o.out) << ", err " << o.err << " at " << o.at;
}

// One call with ample room, then the end-of-text call, as an iconv(3) program makes them.
template <class Conv>
outcome run(Conv conv, const std::string& in) {
  std::string text = in, buf(4 * in.size() + 16, '\0');
  char* ip = text.data();
  size_t il = text.size();
  char* op = buf.data();
  size_t ol = buf.size();
  outcome o{"", 0, 0};
  if (conv(&ip, &il, &op, &ol) == size_t(-1)) o.err = errno;
  o.at = in.size() - il;
  if (!o.err && conv(nullptr, nullptr, &op, &ol) == size_t(-1)) o.err = -errno;
  o.out.assign(buf.data(), buf.size() - ol);
  return o;
}

outcome ours(const char* to, const char* from, const std::string& in) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from << " to " << to;
  outcome o = run(
      [&](char** ip, size_t* il, char** op, size_t* ol) { return qel_iconv(cd, ip, il, op, ol); },
      in);
  qel_iconv_close(cd);
  return o;
}

outcome systems(const char* to, const char* from, const std::string& in) {
  static const std::map<std::string, const char*> names = {
      {"utf-8", "UTF-8"},     {"utf-16", "UTF-16"},   {"utf-32", "UTF-32"},
      {"ucs-4be", "UCS-4BE"}, {"ucs-4le", "UCS-4LE"}, {"wchar_t", "WCHAR_T"}};
  iconv_t cd = iconv_open(names.at(to), names.at(from));
  EXPECT_NE(cd, iconv_t(-1)) << from << " to " << to;
  outcome o = run(
      [&](char** ip, size_t* il, char** op, size_t* ol) { return iconv(cd, ip, il, op, ol); }, in);
  iconv_close(cd);
  return o;
}

const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

TEST(byte_order, utf16_utf32_and_the_ucs4_surrogates_as_the_system_has_them) {
  const struct row {
    const char *from, *to;
    std::string in;
    outcome want;
    bool system;  // the system's iconv(3) gives the same
  } rows[] = {
      // Written: the mark, then low byte first; nothing for an empty text.
      {"utf-8", "utf-16", "h", {hex("FF FE 68 00"), 0, 1}, true},
      {"utf-8", "utf-16", "h\xF0\x9F\x98\x80", {hex("FF FE 68 00 3D D8 00 DE"), 0, 5}, true},
      {"utf-8", "utf-16", "", {"", 0, 0}, true},
      {"utf-8", "utf-32", "h", {hex("FF FE 00 00 68 00 00 00"), 0, 1}, true},
      // Read: a mark in either order where the text starts, low byte first without one.
      {"utf-16", "utf-8", hex("FE FF 00 68"), {"h", 0, 4}, true},
      {"utf-16", "utf-8", hex("FF FE 68 00"), {"h", 0, 4}, true},
      {"utf-16", "utf-8", hex("68 00 3D D8 00 DE"), {"h\xF0\x9F\x98\x80", 0, 6}, true},
      {"utf-16", "utf-8", hex("00 68"), {"\xE6\xA0\x80", 0, 2}, true},  // U+6800
      {"utf-32", "utf-8", hex("00 00 FE FF 00 00 00 68"), {"h", 0, 8}, true},
      {"utf-32", "utf-8", hex("FF FE 00 00 68 00 00 00"), {"h", 0, 8}, true},
      {"utf-32", "utf-8", hex("68 00 00 00"), {"h", 0, 4}, true},
      {"utf-32", "utf-8", hex("00 00 00 68"), {"", EILSEQ, 0}, true},  // 0x68000000
      // A mark in the middle is U+FEFF in the text's order; reversed, U+FFFE, which the
      // system passes on and the library keeps as one of its two special answers.
      {"utf-16", "utf-8", hex("68 00 FF FE 69 00"), {"h\xEF\xBB\xBFi", 0, 6}, true},
      {"utf-16", "utf-8", hex("FE FF 00 68 FE FF 00 69"), {"h\xEF\xBB\xBFi", 0, 8}, true},
      {"utf-16", "utf-8", hex("68 00 FE FF 69 00"), {"h", EILSEQ, 2}, false},
      {"utf-32",
       "utf-8",
       hex("68 00 00 00 FF FE 00 00 69 00 00 00"),
       {"h\xEF\xBB\xBFi", 0, 12},
       true},
      {"utf-32", "utf-8", hex("FF FE 00 00 68 00 00 00 00 00 FE FF"), {"h", EILSEQ, 8}, true},
      // Lone surrogates: invalid input to the UCS-4 forms, as to every Unicode form.
      {"ucs-4be", "utf-8", hex("00 00 00 68 00 00 D8 00 00 00 00 69"), {"h", EILSEQ, 4}, true},
      {"ucs-4le", "utf-8", hex("68 00 00 00 FF DF 00 00"), {"h", EILSEQ, 4}, true},
      {"wchar_t",
       "utf-8",
       little ? hex("68 00 00 00 00 DC 00 00") : hex("00 00 00 68 00 00 DC 00"),
       {"h", EILSEQ, 4},
       true},
      {"ucs-4be", "utf-16", hex("00 00 00 68 00 00 DB FF"), {hex("FF FE 68 00"), EILSEQ, 4}, true},
      {"utf-32", "ucs-4le", hex("68 00 00 00 00 D8 00 00"), {hex("68 00 00 00"), EILSEQ, 4}, true},
      // ... and not written: the system's UCS-4 forms hand them on to one another.
      {"iso-10646-ucs-4",
       "ucs-4be",
       hex("00 00 FE FF 00 00 00 68 00 00 D8 00"),
       {hex("00 00 00 68"), EILSEQ, 8},
       false},
      {"iso-10646-ucs-2",
       "ucs-4le",
       hex("FE FF 00 68 DC 00"),
       {hex("68 00 00 00"), EILSEQ, 4},
       false},
      {"iso-10646-ucs-2", "wchar_t", hex("FE FF DB FF"), {"", EILSEQ, 2}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " to " + r.to + ": " + show(r.in));
    EXPECT_EQ(ours(r.to, r.from, r.in), r.want);
    if (r.system) EXPECT_EQ(systems(r.to, r.from, r.in), r.want) << "the system";
  }
}

}  // namespace
