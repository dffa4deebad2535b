// SPDX-License-Identifier: MIT
// The EBCDIC newline option (QEL_ICONV_OPT_SWAP_LFNL, the command's --ebcdic-nl): in each
// EBCDIC side 0x15 and 0x25 trade places, through every path of the converter, and nothing
// else changes; record files as mainframes write them, through the command both ways.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/table_helpers.hpp"

namespace {

using namespace qel::test;

// A whole conversion with the option set (or not), as table_helpers' convert.
conversion convert_nl(const std::string& from, const std::string& to, const std::string& in,
                      bool swap = true, unsigned flags = 0) {
  conversion r;
  qel_iconv_t cd = qel_iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    r.error = EBADF;
    return r;
  }
  EXPECT_EQ(qel_iconv_set_options(cd, swap ? QEL_ICONV_OPT_SWAP_LFNL : 0), 0);
  std::string buf(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  if (qel_iconv_ex(cd, &ip, &il, &op, &ol, flags, nullptr) == size_t(-1)) r.error = errno;
  if (!r.error && qel_iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) r.error = errno;
  qel_iconv_close(cd);
  r.consumed = in.size() - il;
  r.out = buf.substr(0, buf.size() - ol);
  return r;
}

std::string swap_bytes(std::string s) {
  for (char& c : s) c = c == '\x15' ? '\x25' : c == '\x25' ? '\x15' : c;
  return s;
}

TEST(ebcdic_newline, line_ends_trade_places_in_each_ebcdic_side) {
  // "A<TAB>B<LF>C<NEL>" and its forms.
  const std::string utf8 = "A\tB\nC\xC2\x85";
  const std::string nl_lines = "\xC1\x05\xC2\x15\xC3\x25";  // cp273 and ebcdic-at-de alike
  struct {
    const char *from, *to;
    std::string in, out;
  } cases[] = {
      {"cp273", "utf-8", nl_lines, utf8},
      {"utf-8", "cp273", utf8, nl_lines},
      {"ebcdic-at-de", "utf-8", nl_lines, utf8},
      {"utf-8", "ebcdic-at-de", utf8, nl_lines},
      // Both sides trade: the line ends stay where they were.
      {"cp273", "ebcdic-at-de", nl_lines, nl_lines},
      // Through the modules' own slots (UTF-16 has no byte map with table sets).
      {"cp273", "utf-16be", nl_lines, std::string("\0A\0\t\0B\0\n\0C\0\x85", 12)},
      {"utf-16be", "ebcdic-at-de", std::string("\0A\0\t\0B\0\n\0C\0\x85", 12), nl_lines},
      // The LF-style chart (0x15 LF, 0x04 NEL) and sets without the EBCDIC line ends stay.
      {"cp273", "osd_ebcdic_df04_1", nl_lines, "\xC1\x05\xC2\x15\xC3\x04"},
      {"osd_ebcdic_df04_1", "cp273", "\xC1\x05\xC2\x15\xC3\x04", nl_lines},
      {"utf-8", "iso-8859-1", utf8, "A\tB\nC\x85"},
  };
  for (auto& c : cases) {
    conversion r = convert_nl(c.from, c.to, c.in);
    EXPECT_EQ(r.error, 0) << c.from << " -> " << c.to;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.from << " -> " << c.to;
  }
  // Without the option, the published assignment: LF is 0x25.
  EXPECT_EQ(hex(convert_nl("utf-8", "cp273", utf8, false).out), hex("\xC1\x05\xC2\x25\xC3\x15"));
}

// Every EBCDIC page (a table with the EBCDIC space at 0x40) but the two LF-style charts has
// the standard line ends, so the option trades them in each.
TEST(ebcdic_newline, every_ebcdic_page_trades_its_line_ends) {
  std::vector<std::string> pages;
  qel_iconv_list(
      [](const char* name, const char* const*, void* arg) {
        ces_instance* ces = nullptr;
        if (qel_iconv_ces_open(name, &ces) != 0) return;
        unsigned char space = 0x40;
        const unsigned char* p = &space;
        uint32_t left = 1;
        if (qel_iconv_ces_bits(ces) == 8 && qel_iconv_ces_width(ces) <= 1 &&
            qel_iconv_ces_decode(ces, &p, &left) == 0x20)
          static_cast<std::vector<std::string>*>(arg)->push_back(name);
        qel_iconv_ces_close(ces);
      },
      &pages);
  ASSERT_GT(pages.size(), 60u);
  for (const std::string& page : pages) {
    if (page.rfind("osd_ebcdic_df04", 0) == 0) continue;
    EXPECT_EQ(hex(convert_nl(page, "utf-8", "\x15\x25").out), hex("\n\xC2\x85")) << page;
    EXPECT_EQ(hex(convert_nl("utf-8", page, "\n\xC2\x85").out), hex("\x15\x25")) << page;
  }
}

// Random text of a set's mapped codes, long enough to cross the option's 4096-byte stretches,
// against every kind of target: with the option it reads as the text with 0x15 and 0x25
// traded reads without it, and what it writes is what is written without it, traded.
TEST(ebcdic_newline, every_path_equals_the_traded_bytes) {
  std::mt19937 rng(1047);
  for (const char* set : {"cp273", "ebcdic-at-de", "cp1047", "cp1141"}) {
    table_module m(set);
    ASSERT_NE(m.table, nullptr) << set;
    std::string mapped;
    for (unsigned c = 0; c < 256; ++c)
      if (m.to_ucs(c) != UCS_BAD_CHAR) mapped += char(c);
    std::string text;
    for (int i = 0; i < 10000; ++i)
      text += i % 7 == 0 ? (i % 2 ? '\x15' : '\x25') : mapped[rng() % mapped.size()];
    for (const char* other : {"utf-8", "utf-16", "iso-10646-ucs-4", "unicode-1-1-utf-7", "cp037",
                              "osd_ebcdic_df04_1"}) {
      conversion plain = convert_nl(set, other, swap_bytes(text), false, QEL_ICONV_SKIP_UNMAPPED);
      conversion traded = convert_nl(set, other, text, true, QEL_ICONV_SKIP_UNMAPPED);
      ASSERT_EQ(plain.error, 0) << set << " -> " << other;
      bool other_swaps = std::string(other) == "cp037";
      EXPECT_EQ(traded.out, other_swaps ? swap_bytes(plain.out) : plain.out)
          << set << " -> " << other;
      EXPECT_EQ(traded.consumed, text.size());
      conversion back = convert_nl(other, set, plain.out, true);
      EXPECT_EQ(back.error, 0) << other << " -> " << set;
      std::string want = convert_nl(other, set, plain.out, false).out;
      EXPECT_EQ(hex(back.out), hex(other_swaps ? want : swap_bytes(want)))
          << other << " -> " << set;
    }
  }
}

TEST(ebcdic_newline, errors_replacements_and_the_option_itself) {
  // A stop keeps its place: ebcdic-at-de has no code 0x41.
  conversion stop = convert_nl("ebcdic-at-de", "utf-8", "\xC1\x15\x41\x25");
  EXPECT_EQ(stop.error, EILSEQ);
  EXPECT_EQ(stop.out, "A\n");
  EXPECT_EQ(stop.consumed, 2u);
  // A replacement written in a trading target trades too: a line feed becomes 0x15.
  qel_iconv_t cd = qel_iconv_open("cp273", "utf-8");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  const uint32_t lf = 0x0A;
  ASSERT_EQ(qel_iconv_set_replacement(cd, &lf, 1), 0);
  ASSERT_EQ(qel_iconv_set_options(cd, QEL_ICONV_OPT_SWAP_LFNL), 0);
  std::string in = "a\xE2\x82\xAC", out(8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_REPLACE, nullptr), 0u);
  EXPECT_EQ(hex(out.substr(0, out.size() - ol)), hex("\x81\x15"));
  // Unknown options and bad converters are refused, leaving the option as it was; 0 clears it.
  EXPECT_EQ(qel_iconv_set_options(cd, 1u << 8), EINVAL);
  EXPECT_EQ(qel_iconv_set_options(nullptr, QEL_ICONV_OPT_SWAP_LFNL), EINVAL);
  EXPECT_EQ(qel_iconv_set_options(reinterpret_cast<qel_iconv_t>(-1), 0), EINVAL);
  ASSERT_EQ(qel_iconv_set_options(cd, 0), 0);
  in = "\n";
  ip = in.data();
  op = out.data();
  il = in.size();
  ol = out.size();
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(hex(out.substr(0, out.size() - ol)), hex("\x25"));
  qel_iconv_close(cd);
}

// Record files as a mainframe writes them: with tabs and line feeds (0x05, 0x25), read and
// written as they are; with NL line ends (0x15), through --ebcdic-nl.
TEST(ebcdic_newline, record_files_through_the_command) {
  const std::string dir = temp_folder("ebcdic-nl");
  const std::string text = "Name\tCity\nM\xC3\xBCller\tK\xC3\xB6ln\n";
  struct {
    const char* set;
    std::string lf_file, nl_file;
  } sets[] = {
      {"cp273",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x25\xD4\xD0\x93\x93\x85\x99\x05\xD2\x6A\x93\x95\x25",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x15\xD4\xD0\x93\x93\x85\x99\x05\xD2\x6A\x93\x95\x15"},
      {"cp1047",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x25\xD4\xDC\x93\x93\x85\x99\x05\xD2\xCC\x93\x95\x25",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x15\xD4\xDC\x93\x93\x85\x99\x05\xD2\xCC\x93\x95\x15"},
      {"ebcdic-at-de",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x25\xD4\xD0\x93\x93\x85\x99\x05\xD2\x6A\x93\x95\x25",
       "\xD5\x81\x94\x85\x05\xC3\x89\xA3\xA8\x15\xD4\xD0\x93\x93\x85\x99\x05\xD2\x6A\x93\x95\x15"},
  };
  for (auto& s : sets) {
    const std::string set = s.set;
    write_file(dir + "/records.lf", s.lf_file);
    write_file(dir + "/records.nl", s.nl_file);
    write_file(dir + "/text", text);
    struct {
      std::string args;
      std::string want;
    } runs[] = {
        {"-f " + set + " -t utf-8 records.lf", text},
        {"-f utf-8 -t " + set + " text", s.lf_file},
        {"--ebcdic-nl -f " + set + " -t utf-8 records.nl", text},
        {"-f utf-8 -t " + set + " --ebcdic-nl text", s.nl_file},
    };
    for (auto& r : runs) {
      run_result got = run_in(dir, "qeliconv " + r.args);
      EXPECT_EQ(got.status, 0) << r.args << ": " << got.err;
      EXPECT_EQ(hex(got.out), hex(r.want)) << r.args;
    }
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
