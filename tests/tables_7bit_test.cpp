// SPDX-License-Identifier: MIT
// The 7-bit sets beyond their catalogue rows: the table-driven scheme's view of them (7 bits,
// high bytes rejected), conversions between them through the host, every mapped code through
// utf-8 and back, and the command on German and Danish text.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

// Checks 7-bit sets at three levels: scheme calls on an open instance, where each decode moves a
// byte pointer and a remaining count; convert, which reports output, bytes consumed and an errno
// value; and the command, run in a temporary directory. This list drives the high-byte test and
// the utf-8 round trip, while the other tests use fixed bytes. Converted text is compared through
// hex, so a mismatch prints as codes.
constexpr const char* sets[] = {
    "us-ascii",   "cp891",      "cp903",      "iso-ir-2",   "iso-ir-4",   "iso-ir-8-1",
    "iso-ir-8-2", "iso-ir-9-1", "iso-ir-9-2", "iso-ir-10",  "iso-ir-11",  "iso-ir-13",
    "iso-ir-14",  "iso-ir-15",  "iso-ir-16",  "iso-ir-17",  "iso-ir-18",  "iso-ir-19",
    "iso-ir-21",  "iso-ir-25",  "iso-ir-27",  "iso-ir-37",  "iso-ir-47",  "iso-ir-49",
    "iso-ir-50",  "iso-ir-51",  "iso-ir-54",  "iso-ir-55",  "iso-ir-57",  "iso-ir-60",
    "iso-ir-61",  "iso-ir-69",  "iso-ir-84",  "iso-ir-85",  "iso-ir-86",  "iso-ir-88",
    "iso-ir-89",  "iso-ir-91",  "iso-ir-92",  "iso-ir-93",  "iso-ir-94",  "iso-ir-95",
    "iso-ir-96",  "iso-ir-98",  "iso-ir-102", "iso-ir-121", "iso-ir-122", "iso-ir-141",
    "iso-ir-146", "iso-ir-147", "iso-ir-150", "iso-ir-151", "iso646-dk",  "iso646-kr",
};
// A name added or dropped above stops the build until this count is changed with it.
static_assert(std::size(sets) == 54);

// The scheme sees 7-bit codes, so a byte with bit 7 set is no character of any of these sets:
// it decodes to UCS_BAD_CHAR and is consumed, whatever the low seven bits would have mapped to.
TEST(seven_bit_scheme, reports_seven_bits_and_rejects_every_high_byte) {
  for (const char* name : sets) {
    ces_instance* ces = nullptr;
    ASSERT_EQ(qel_iconv_ces_open(name, &ces), 0) << name;
    EXPECT_EQ(qel_iconv_ces_bits(ces), 7) << name;
    EXPECT_EQ(qel_iconv_ces_width(ces), 1) << name;
    // The counter is wider than a byte because an unsigned char could never pass 0xFF, and the
    // loop would not end.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const unsigned char byte = static_cast<unsigned char>(b);
      // Pointer and count are set afresh for each byte, since the decode call uses them up; a
      // count of 0 afterwards shows that the rejected byte was still taken.
      const unsigned char* in = &byte;
      uint32_t left = 1;
      EXPECT_EQ(qel_iconv_ces_decode(ces, &in, &left), UCS_BAD_CHAR) << name << " " << b;
      EXPECT_EQ(left, 0u) << name << " " << b;
    }
    EXPECT_EQ(qel_iconv_ces_close(ces), 0);
  }
  // An 8-bit table opened through the same call must answer 8, which a fixed answer of 7 would
  // fail.
  ces_instance* latin1 = nullptr;
  ASSERT_EQ(qel_iconv_ces_open("iso-8859-1", &latin1), 0);
  EXPECT_EQ(qel_iconv_ces_bits(latin1), 8) << "the width comes from the table";
  qel_iconv_ces_close(latin1);
}

// DIN 66003 puts the umlauts and sharp s where US-ASCII has brackets, braces and tilde.
TEST(seven_bit_scheme, german_brackets_are_umlauts) {
  ces_instance* ces = nullptr;
  ASSERT_EQ(qel_iconv_ces_open("iso-ir-21", &ces), 0);
  // Seven codes, 0x5B to 0x5D and 0x7B to 0x7E, paired by position with the values below: 0x5B
  // gives U+00C4 and 0x7E gives U+00DF.
  const std::string text = "[\\]{|}~";
  const uint32_t want[] = {0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF};
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t left = text.size();
  // The calls share one pointer and count, so each decode starts where the last one stopped and
  // the seventh leaves nothing.
  for (uint32_t u : want) EXPECT_EQ(qel_iconv_ces_decode(ces, &in, &left), u);
  EXPECT_EQ(left, 0u);
  unsigned char buf[4];
  unsigned char* out = buf;
  uint32_t room = sizeof buf;
  // Code 0x7E belongs to U+00DF here, so U+007E has no code; the unchanged room shows that a
  // failed encode uses no output space.
  EXPECT_EQ(qel_iconv_ces_encode(ces, 0x7E, &out, &room), -1) << "the tilde is not in the set";
  EXPECT_EQ(room, sizeof buf);
  qel_iconv_ces_close(ces);
}

// Between sets the UCS value carries the character, wherever each set keeps it.
TEST(seven_bit_host, conversions_between_sets) {
  // For a failing case, out holds what was written before the stop. In the second case the first
  // two characters have codes in iso-ir-10 and the third, U+00DC, has none, so two bytes come out
  // with EILSEQ.
  struct {
    const char* what;
    const char* from;
    const char* to;
    std::string in, out;
    int error;
  } cases[] = {
      {"unit spaces share their values", "iso-ir-8-1", "iso-ir-9-1", "\x40\x60", "\x40\x60", 0},
      {"umlauts where both sets have them", "iso-ir-21", "iso-ir-10", "[\\]", "[\\", EILSEQ},
      {"the bracket at 0x7D", "iso-ir-151", "us-ascii", "\x7D\x5B", "[", EILSEQ},
      {"and found there", "us-ascii", "iso-ir-151", "[", "\x7D", 0},
      {"the vertical line at 0x7E", "iso-ir-61", "us-ascii", "\x7E#", "|", EILSEQ},
      {"an overline is no tilde", "iso-ir-2", "us-ascii", "A~", "A", EILSEQ},
      {"overline to overline", "iso-ir-88", "iso-ir-150", "\x7E", "\x7E", 0},
      {"katakana A in both", "iso-ir-13", "iso-ir-96", "\x31\x21", "\x31", EILSEQ},
      {"AE is not in the Danish-Norwegian additions", "iso-ir-8-2", "iso-ir-9-2", "\x41\x5B",
       "\x41", EILSEQ},
      {"the additions have no space", "iso-ir-8-2", "iso-8859-1", "\x41\x20", "\xC0", EILSEQ},
      {"a high byte stops the text", "iso646-dk", "iso-8859-1", "{\xFB", "\xE6", EILSEQ},
  };
  for (auto& c : cases) {
    conversion r = convert(c.from, c.to, c.in);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.what;
    // Output size can stand for input consumed only because every set in these cases uses one byte
    // per character; a utf-8 case would need its own count.
    if (c.error) EXPECT_EQ(r.consumed, c.out.size()) << c.what << ": stops at the character";
  }
}

// A table module opened directly, to list its mapped codes.
std::string mapped_codes(const char* name) {
  std::string codes;
  void* h = dlopen((std::string(QEL_MODULE_DIR) + "/" + name + ".so").c_str(), RTLD_NOW);
  // A module that won't open gives an empty string, which the caller's check for empty codes turns
  // into a failure.
  if (!h) return codes;
  auto* rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
  auto* t = static_cast<const charset_table*>(rec->body);
  for (unsigned c = 0; c < 0x80; ++c)
    if (t->map_to_ucs(uint16_t(c)) != UCS_BAD_CHAR) codes += char(c);
  // The table lives inside the module, so it must not be read after this; the codes have already
  // been copied out.
  dlclose(h);
  return codes;
}

TEST(seven_bit_host, every_mapped_code_round_trips_through_utf8) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  for (const char* name : sets) {
    std::string codes = mapped_codes(name);
    ASSERT_FALSE(codes.empty()) << name;
    // The whole set goes through as one text. The trip back is exact only if no two codes share a
    // UCS value, as both would return as the same code.
    conversion utf8 = convert(name, "utf-8", codes);
    // A partial result would make the way back meaningless, so the test ends here; the consumed
    // count points to the code that failed.
    ASSERT_EQ(utf8.error, 0) << name << " stopped after " << utf8.consumed;
    conversion back = convert("utf-8", name, utf8.out);
    EXPECT_EQ(back.error, 0) << name;
    EXPECT_EQ(hex(back.out), hex(codes)) << name;
  }
}

TEST(seven_bit_command, german_and_danish_text) {
  if (!module_built("utf-8")) GTEST_SKIP() << "utf-8 scheme not built";
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/qeliconv-7bit-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct {
    const char* args;
    std::string input, out;
  } cases[] = {
      {"-f iso-ir-21 -t utf-8", "[\\]{|}~\n",
       "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n"},
      {"-f utf-8 -t iso646-dk", "\xC3\x86\xC3\x98\xC3\x85 \xC3\xA6\xC3\xB8\xC3\xA5\n",
       "[\\] {|}\n"},
  };
  // Each case overwrites the same input file. In the second, the utf-8 pair C3 86 becomes the
  // single code 0x5B.
  for (auto& c : cases) {
    write_file(dir + "/in", c.input);
    run_result r = run_in(dir, std::string("qeliconv ") + c.args + " <in");
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.args;
  }
  // The checks in the loop are EXPECTs, which don't return, so the directory is removed even after
  // a mismatch.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
