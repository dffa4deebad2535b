// SPDX-License-Identifier: MIT
// A program built against <qeliconv/iconv.h> reads and writes UCS-2, UCS-4, UNICODE and
// their other names as the system's iconv(3) does: the same bytes, errors and positions in
// both directions, with and without a byte-order mark, across a reset; while qel_iconv_open
// keeps the modules' own meanings.
#include "system_names.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/libc_iconv.hpp"

// Last, so that iconv_open, iconv and iconv_close below are the header's.
#include <qeliconv/iconv.h>

namespace {

// The C library's iconv(3), found by name: in this file the plain names are libqeliconv's.
using system_iconv = qel::test::libc_iconv;

const system_iconv& sys() {
  static const system_iconv s;
  return s;
}

struct outcome {
  bool opened = false;
  std::string out;
  int err = 0;      // errno of the call that failed, 0 when all went through
  size_t used = 0;  // input consumed in the pass that failed
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  if (!o.opened) return os << "(not opened)";
  for (unsigned char c : o.out) os << std::hex << (c >> 4) << (c & 15) << ' ';
  return os << std::dec << "err " << o.err << " after " << o.used;
}

// `in` converted `rounds` times with a flush (which resets) after each, as a program reading
// several texts with one descriptor; the first error stops it.
template <class Cd, class Conv>
void passes(Cd cd, Conv conv, const std::string& in, int rounds, outcome& r) {
  char buf[256];
  for (int pass = 0; pass < rounds && !r.err; ++pass) {
    std::string text = in;
    char* ip = text.data();
    size_t il = text.size();
    char* op = buf;
    size_t ol = sizeof buf;
    if (conv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      r.err = errno;
      r.used = text.size() - il;
    } else if (conv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
      r.err = errno;
    }
    r.out.append(buf, op - buf);
  }
}

outcome through_header(const char* to, const char* from, const std::string& in, int rounds = 2) {
  outcome r;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return r;
  r.opened = true;
  passes(cd, iconv, in, rounds, r);
  iconv_close(cd);
  return r;
}

outcome through_system(const char* to, const char* from, const std::string& in, int rounds = 2) {
  outcome r;
  void* cd = sys().open(to, from);
  if (cd == reinterpret_cast<void*>(-1)) return r;
  r.opened = true;
  passes(cd, sys().conv, in, rounds, r);
  sys().close(cd);
  return r;
}

// Where the system writes what no qeliconv form or UTF-8 writer does (qeliconv(3) has the
// list): U+FFFE and U+FFFF, and values above U+10FFFF as UTF-8's old long forms. The offset
// of the first such character in the system's UTF-8, or npos.
size_t departure(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = utf8[i], d = i + 1 < utf8.size() ? utf8[i + 1] : 0;
    unsigned char e = i + 2 < utf8.size() ? utf8[i + 2] : 0;
    if (c == 0xEF && d == 0xBF && (e == 0xBE || e == 0xBF)) return i;
    if (c >= 0xF5 || (c == 0xF4 && d >= 0x90)) return i;
  }
  return std::string::npos;
}

std::string bytes(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned v : b) s += static_cast<char>(v);
  return s;
}

// Texts to read: units of either width in either order, marks at the start and within,
// surrogates alone and paired, values beyond the BMP and beyond 31 bits, a unit cut short.
const std::vector<std::string> encoded = {
    "",
    bytes({0x41, 0x00, 0xAC, 0x20}),
    bytes({0x00, 0x41, 0x20, 0xAC}),
    bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}),
    bytes({0xFF, 0xFE, 0x41, 0x00, 0xAC, 0x20}),
    bytes({0x41, 0x00, 0xFF, 0xFE, 0x42, 0x00}),
    bytes({0x00, 0x41, 0xFE, 0xFF, 0x00, 0x42}),
    bytes({0x41, 0x00, 0x00, 0xD8, 0x42, 0x00}),
    bytes({0x00, 0x41, 0xD8, 0x00, 0x00, 0x42}),
    bytes({0x3D, 0xD8, 0x00, 0xDE}),
    bytes({0x41, 0x00, 0x42}),
    bytes({0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x20, 0xAC}),
    bytes({0x41, 0x00, 0x00, 0x00, 0xAC, 0x20, 0x00, 0x00}),
    bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}),
    bytes({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}),
    bytes({0x00, 0x00, 0xD8, 0x00}),
    bytes({0x00, 0xD8, 0x00, 0x00}),
    bytes({0x00, 0x01, 0xF6, 0x00, 0x00, 0xF6, 0x01, 0x00}),
    bytes({0x80, 0x00, 0x00, 0x00}),
    bytes({0x00, 0x00, 0x00, 0x41, 0x00, 0x00}),
};

// Texts to write (UTF-8): empty, Latin and CJK, a leading U+FEFF, a character beyond the BMP
// after another (the system's UNICODE writes its mark before refusing a first one).
const std::vector<std::string> texts = {
    "", "A", "\u00e9\u20ac", "\u65e5\u672c\u8a9e", "\ufeffA", "A\U0001F600B",
};

// Every name the table maps, and the system's names of these forms that need no entry.
std::vector<std::string> names() {
  std::vector<std::string> v;
  for (const auto& s : qel::host::system_names) v.push_back(s.name);
  v.push_back("ISO-10646/UCS4/");  // as `iconv -l` spells them
  v.push_back("ISO-10646/UCS2/");
  for (const char* n : {"UCS-2BE", "UCS-2LE", "UNICODEBIG", "UNICODELITTLE", "UCS-4BE", "UCS-4LE",
                        "10646-1:1993", "WCHAR_T", "UTF-16", "UTF16", "UTF-32", "UTF32"})
    v.push_back(n);
  return v;
}

class system_names : public testing::Test {
 protected:
  void SetUp() override {
    if (!sys().open || !sys().conv || !sys().close) GTEST_SKIP() << "the C library has no iconv(3)";
  }
};

TEST_F(system_names, read_as_the_system_reads) {
  for (const std::string& name : names()) {
    for (const std::string& in : encoded) {
      SCOPED_TRACE(name + " to UTF-8, " + testing::PrintToString(in));
      const outcome want = through_system("UTF-8", name.c_str(), in);
      ASSERT_TRUE(want.opened);
      const outcome got = through_header("UTF-8", name.c_str(), in);
      const size_t at = departure(want.out);
      if (at == std::string::npos) {
        EXPECT_EQ(got, want);
      } else {  // refused where the system writes its own forms, the same until there
        EXPECT_EQ(got.out, want.out.substr(0, at));
        EXPECT_EQ(got.err, EILSEQ);
      }
    }
  }
}

TEST_F(system_names, written_as_the_system_writes) {
  for (const std::string& name : names()) {
    for (const std::string& in : texts) {
      SCOPED_TRACE("UTF-8 to " + name + ", " + testing::PrintToString(in));
      const outcome want = through_system(name.c_str(), "UTF-8", in);
      ASSERT_TRUE(want.opened);
      EXPECT_EQ(through_header(name.c_str(), "UTF-8", in), want);
    }
  }
}

// Spellings the system does not take open the same, and the suffixes stay with the name.
TEST_F(system_names, spellings_and_suffixes) {
  const struct {
    const char* ours;
    const char* system;
  } rows[] = {
      {"ucs_2", "UCS-2"},
      {"Ucs.4", "UCS-4"},
      {"unicode", "UNICODE"},
      {"iso-10646/ucs4/", "ISO-10646/UCS4/"},
      {"UCS-2//", "UCS-2//"},
      {"ucs_2//TRANSLIT", "UCS-2//TRANSLIT"},
      {"Iso-10646/Ucs4//TRANSLIT", "ISO-10646/UCS4//TRANSLIT"},
  };
  const std::string in = "A\u00e9\U0001F600B";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ours);
    EXPECT_EQ(through_header(r.ours, "UTF-8", in), through_system(r.system, "UTF-8", in));
  }
  // //IGNORE drops what UNICODE cannot write (the system then reports EILSEQ at the end,
  // qeliconv success, as for every set).
  EXPECT_EQ(through_header("unicode//ignore", "UTF-8", in, 1).out,
            through_system("UNICODE//IGNORE", "UTF-8", in, 1).out);
  // A suffix on the source means nothing; "" is the locale's set (ASCII in the C locale).
  const std::string ucs2 = bytes({0x41, 0x00, 0xE9, 0x00});
  EXPECT_EQ(through_header("", "UCS-2//IGNORE", ucs2), through_system("", "UCS-2", ucs2));
}

// BIG5 and GBK through the header are the system's tables (cp950, cp936), not the WHATWG
// Standard's big5 and gbk, which qel_iconv_open keeps: the codes where the two differ, and
// four-byte and HKSCS codes the system refuses.
TEST(system_names_table, big5_and_gbk_are_the_systems_tables) {
  const std::string big5 = bytes({0x80, 0xC6, 0xA1, 0xA3, 0xE1, 0x41, 0x87, 0x40});
  const std::string gbk = bytes({0x80, 0xA1, 0xA1, 0x81, 0x30, 0x81, 0x30});
  for (const auto& [name, in] :
       {std::pair<const char*, std::string>{"BIG5", big5}, {"BIG-5", big5}, {"GBK", gbk}}) {
    SCOPED_TRACE(name);
    if (!through_system("UTF-8", name, in).opened) continue;
    EXPECT_EQ(through_header("UTF-8", name, in), through_system("UTF-8", name, in));
    const std::string text =
        "\xE2\x82\xAC\xEF\x9A\xB1\xE4\xB8\xAD\xE4\x8F\xB0";  // €, U+F6B1, 中, 䏰
    EXPECT_EQ(through_header(name, "UTF-8", text), through_system(name, "UTF-8", text));
  }
}

TEST(system_names_table, entries_open_and_other_names_pass_through) {
  // Each entry's module is one of its own name, so the table cannot fail to open.
  for (const auto& s : qel::host::system_names) {
    qel_iconv_t cd = qel_iconv_open(s.module, "utf-8");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << s.module;
    qel_iconv_close(cd);
  }
  // Names and suffixes qel_iconv_open refuses stay refused, a mapped name's too.
  for (const char* name : {"no-such-set", "UCS-2/x", "/UCS-2", "UCS-2//BOGUS"}) {
    errno = 0;
    EXPECT_EQ(qel_iconv_open_system(name, "utf-8"), reinterpret_cast<qel_iconv_t>(-1)) << name;
    EXPECT_EQ(errno, EINVAL) << name;
  }
  EXPECT_EQ(qel_iconv_open_system(nullptr, "utf-8"), reinterpret_cast<qel_iconv_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

// qel_iconv_open still reads UCS-2 and UCS-4 as the modules name them: a mark, high byte
// first.
TEST(system_names_table, qel_iconv_open_keeps_the_modules_meanings) {
  for (const char* name : {"UCS-2", "UCS-4"}) {
    qel_iconv_t cd = qel_iconv_open(name, "utf-8");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << name;
    char in[] = "A", out[16];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
    qel_iconv_close(cd);
    const std::string want =
        name[4] == '2' ? bytes({0xFE, 0xFF, 0x00, 0x41}) : bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41});
    EXPECT_EQ(std::string(out, op - out), want) << name;
  }
}

}  // namespace
