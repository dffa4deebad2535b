// SPDX-License-Identifier: MIT
// The names qel_iconv_open takes as iconv_open does: suffixes on either side, "" and "char"
// for the locale's set, wchar_t.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Converts `in` whole and flushes; the output, or "error N" with errno N.
std::string convert(const char* to, const char* from, const std::string& in) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  // The separate prefix tells a refused open from a conversion that failed with the same errno.
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) return "open error " + std::to_string(errno);
  std::string out(in.size() * 8 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  size_t ileft = in.size(), oleft = out.size();
  size_t r = qel_iconv(cd, &ip, &ileft, &op, &oleft);
  // Saved at once, since the flush and the close below may change errno.
  int err = errno;
  // op and oleft carry on from the conversion, so flushed bytes land right behind its output and
  // count in the final size.
  qel_iconv(cd, nullptr, nullptr, &op, &oleft);
  qel_iconv_close(cd);
  if (r == size_t(-1)) return "error " + std::to_string(err);
  out.resize(out.size() - oleft);
  return out;
}

TEST(open_names, suffixes) {
  // The two bytes of the accented letter are dropped as one character. The call must also not
  // return -1, or convert would give an error text instead of "caf!".
  EXPECT_EQ(convert("us-ascii//IGNORE", "utf-8", "caf\xc3\xa9!"), "caf!");
  EXPECT_EQ(convert("US-ASCII//ignore//", "utf-8", "caf\xc3\xa9!"), "caf!");
  // On the source a suffix means nothing, as for iconv_open.
  EXPECT_EQ(convert("utf-8", "latin1//IGNORE", "caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(convert("utf-8", "latin1//TRANSLIT", "caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(convert("us-ascii//BOGUS", "utf-8", "a"), "open error " + std::to_string(EINVAL));
}

TEST(open_names, empty_and_char_are_the_locale_set) {
  std::setlocale(LC_ALL, "C");  // ASCII
  for (const char* name : {"", "char", "CHAR"}) {
    EXPECT_EQ(convert(name, "utf-8", "abc"), "abc") << name;
    EXPECT_EQ(convert(name, "utf-8", "\xc3\xa9"), "error " + std::to_string(EILSEQ)) << name;
    EXPECT_EQ(convert("utf-8", name, "\xe9"), "error " + std::to_string(EILSEQ)) << name;
  }
  // The ASCII checks above have run by now, so a system without this locale skips only the rest.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(convert("", "latin1", "caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(convert("latin1", "char", "caf\xc3\xa9"), "caf\xe9");
  // C3 A9 becomes E9, while E2 82 AC is the euro sign, which latin1 lacks, so the suffix drops it.
  EXPECT_EQ(convert("latin1//IGNORE", "", "\xc3\xa9\xe2\x82\xac!"), "\xe9!");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(open_names, wchar_t_is_the_programs_wide_characters) {
  qel_iconv_t probe = qel_iconv_open("wchar_t", "utf-8");
  if (probe == reinterpret_cast<qel_iconv_t>(-1)) GTEST_SKIP() << "no wchar_t module built";
  qel_iconv_close(probe);
  const wchar_t wide[] = L"caf\u00e9 \u20ac \U0001F600";
  // The terminating null is left out of the bytes. With a four-byte wchar_t the eight characters
  // make 32 bytes.
  std::string bytes(reinterpret_cast<const char*>(wide), sizeof wide - sizeof(wchar_t));
  std::string utf8 = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
  for (const char* name : {"wchar_t", "WCHAR_T"}) {
    EXPECT_EQ(convert(name, "utf-8", utf8), bytes) << name;
    EXPECT_EQ(convert("utf-8", name, bytes), utf8) << name;
  }
}

}  // namespace
