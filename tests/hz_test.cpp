// SPDX-License-Identifier: MIT
// hz-gb-2312 against its named source, Python's hz codec: every byte in ASCII, every byte
// after "~", every GB 2312 pair between "~{" and "~}" read, and every BMP value written
// alone (with the return to ASCII at the end); Chinese prose both ways against Python,
// read back by ICU's uconv too, whole and a byte at a time; and the escapes and errors as
// rows replayed at every split and room.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"

namespace {

using namespace scheme_replay;

constexpr uint32_t bad = UCS_BAD_CHAR;
constexpr uint32_t cut = UCS_NO_CHAR;
constexpr uint32_t state = UCS_STATE_ONLY;

std::string plain_hex(const std::string& b) {
  std::string s;
  for (unsigned char ch : b) s += "0123456789ABCDEF"[ch >> 4], s += "0123456789ABCDEF"[ch & 15];
  return s;
}

std::vector<std::string> inputs() {
  std::vector<std::string> v;
  for (unsigned a = 0; a < 256; ++a) v.emplace_back(1, char(a)), v.push_back({'~', char(a)});
  for (unsigned a = 0x21; a < 0x7F; ++a)
    for (unsigned b = 0x21; b < 0x7F; ++b) v.push_back({'~', '{', char(a), char(b), '~', '}'});
  return v;
}

// What each input reads as ("U+4E2D,U+0041", "-" for an error, "cut") and what each BMP
// value is written as (hex, or "-"), through qel_iconv.
std::pair<std::map<std::string, std::string>, std::map<uint32_t, std::string>> ours() {
  std::pair<std::map<std::string, std::string>, std::map<uint32_t, std::string>> d;
  qel_iconv_t dec = qel_iconv_open("utf-32le", "hz-gb-2312");
  qel_iconv_t enc = qel_iconv_open("hz-gb-2312", "utf-32le");
  if (dec == reinterpret_cast<qel_iconv_t>(-1) || enc == reinterpret_cast<qel_iconv_t>(-1))
    return d;
  auto once = [](qel_iconv_t cd, const std::string& in, int& err) {
    qel_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string copy = in;
    char out[64];
    char *ip = copy.data(), *op = out;
    size_t il = copy.size(), ol = sizeof out;
    err = 0;
    if (qel_iconv(cd, &ip, &il, &op, &ol) == size_t(-1))
      err = errno;
    else if (qel_iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1))
      err = errno;
    return std::string(out, op);
  };
  for (const std::string& in : inputs()) {
    int err;
    std::string out = once(dec, in, err);
    std::string v;
    for (size_t i = 0; i + 4 <= out.size(); i += 4)
      v += (v.empty() ? "" : ",") + show_ucs(uint32_t(uint8_t(out[i])) |
                                             uint32_t(uint8_t(out[i + 1])) << 8 |
                                             uint32_t(uint8_t(out[i + 2])) << 16);
    d.first[in] = err == EINVAL && out.empty() ? "cut" : err ? "-" : v;
  }
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) continue;
    int err;
    std::string out = once(enc, encode_text("utf-32le", {u}), err);
    d.second[u] = err || out.empty() ? "-" : plain_hex(out);
  }
  qel_iconv_close(dec);
  qel_iconv_close(enc);
  return d;
}

TEST(hz, reads_and_writes_every_code_as_python) {
  if (!system_iconv::have("python3")) GTEST_SKIP() << "python3 is not installed";
  const auto mine = ours();
  ASSERT_FALSE(mine.first.empty()) << "hz-gb-2312 does not open";
  const std::string dir = qel::test::temp_folder("hz-python");
  std::string list;
  for (const std::string& i : inputs()) list += plain_hex(i) + "\n";
  qel::test::write_file(dir + "/inputs", list);
  // "w" lines: a value written alone, with the return to ASCII of the end of the text.
  qel::test::write_file(dir + "/dump.py",
                        "import sys\n"
                        "out = []\n"
                        "for line in open(sys.argv[1]):\n"
                        "    i = bytes.fromhex(line)\n"
                        "    try:\n"
                        "        s = i.decode('hz')\n"
                        "        v = ','.join('U+%04X' % ord(c) for c in s)\n"
                        "    except UnicodeDecodeError as e:\n"
                        "        v = 'cut' if e.reason == 'incomplete multibyte sequence' and "
                        "e.start == 0 else '-'\n"
                        "    out.append('r %s %s' % (i.hex(), v or '='))\n"
                        "for u in [*range(0xD800), *range(0xE000, 0xFFFE)]:\n"
                        "    try:\n"
                        "        out.append('w %X %s' % (u, chr(u).encode('hz').hex().upper()))\n"
                        "    except UnicodeEncodeError:\n"
                        "        out.append('w %X -' % u)\n"
                        "sys.stdout.write('\\n'.join(out) + '\\n')\n");
  FILE* p = popen(("python3 " + dir + "/dump.py " + dir + "/inputs").c_str(), "r");
  std::string text;
  if (p) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (pclose(p) != 0) text.clear();
  }
  ASSERT_FALSE(text.empty()) << "python3 did not run the dump of its hz";
  std::istringstream lines(text);
  int read = 0, written = 0;
  std::string diffs;
  for (std::string kind, a, b; lines >> kind >> a >> b;) {
    if (b == "=") b.clear();  // nothing read (an escape alone)
    const std::string mine_v =
        kind == "r" ? mine.first.at(hex(a)) : mine.second.at(uint32_t(std::stoul(a, nullptr, 16)));
    (kind == "r" ? read : written) += 1;
    if (mine_v != b && diffs.size() < 600)
      diffs += kind + " " + a + ": ours " + mine_v + ", Python " + b + "\n";
  }
  EXPECT_EQ(diffs, "");
  EXPECT_EQ(read, int(inputs().size()));
  EXPECT_GT(written, 60000);
}

// Chinese prose both ways: written exactly as Python writes it (the return to ASCII before
// each line end), read back by Python and by ICU, whose writer also puts "~}" before a text
// that starts in ASCII; whole, and a byte at a time with small rooms.
TEST(hz, prose_both_ways_whole_and_a_byte_at_a_time) {
  // The dash 0xA1AA ("!*" in HZ) is U+2015 in the table and Python's, U+2014 in ICU's (and
  // the text): the text leaves it out.
  std::string text = qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/zh-hans.txt");
  for (size_t at; (at = text.find("\xE2\x80\x94")) != std::string::npos;) text.erase(at, 3);
  text += "a~b ~~ 中~文\n";
  const std::string bytes = convert("hz-gb-2312", "utf-8", text);
  ASSERT_GT(bytes.size(), 500u);
  int peers = 0;
  auto to = system_iconv::python_codec("hz", false, text);
  auto from = system_iconv::python_codec("hz", true, bytes);
  if (to.ran && from.ran) {
    ++peers;
    EXPECT_EQ(show(to.out), show(bytes));
    EXPECT_TRUE(from.ok && from.out == text) << "Python reads our bytes otherwise";
  }
  auto icu = system_iconv::convert("uconv", "HZ", "UTF-8", bytes);
  if (icu.ran) {
    ++peers;
    EXPECT_TRUE(icu.ok && icu.out == text) << "ICU reads our bytes otherwise";
    // ICU writes a tilde inside GB 2312 as "~~" without leaving it, which Python and this
    // reader take as an error: its text is read back without the last line.
    const std::string prose = text.substr(0, text.rfind("a~b"));
    auto icu_to = system_iconv::convert("uconv", "UTF-8", "HZ", prose);
    EXPECT_EQ(convert("utf-8", "hz-gb-2312", icu_to.out), prose) << "ICU's bytes read otherwise";
  }
  EXPECT_EQ(convert("utf-8", "hz-gb-2312", bytes), text);
  std::vector<size_t> every;
  for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  for (size_t room : {4, 5, 7}) {
    qel_iconv_t cd = qel_iconv_open("utf-8", "hz-gb-2312");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == text) << "room " << room;
    qel_iconv_close(cd);
  }
  std::vector<size_t> each;
  for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
  for (size_t room : {4, 5}) {  // "~}" with a tilde's "~~", or "~{" with a pair
    qel_iconv_t cd = qel_iconv_open("hz-gb-2312", "utf-8");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, text, each, room) == bytes) << "room " << room;
    qel_iconv_close(cd);
  }
  if (peers == 0) GTEST_SKIP() << "neither python3 nor uconv is here";
}

// The escapes and the errors, each one byte as Python's: a byte above 0x7F; "~" before
// anything but "~", "{", "}" and a line feed, or before those where the mode has no such
// escape ("~}" in ASCII, "~~" and "~" line feed in GB 2312); a GB byte outside 0x21..0x7E
// or a pair without a character; a "~" or a GB byte at the end.
TEST(hz, reads_the_escape_and_error_rows_at_every_split) {
  replay_decode("hz-gb-2312", hex("41 7E 7E 7E 0A 42 7E 78 7E 7D 80"),
                {{0x41, 1},
                 {0x7E, 2},
                 {state, 2},
                 {0x42, 1},
                 {bad, 1},
                 {0x78, 1},
                 {bad, 1},
                 {0x7D, 1},
                 {bad, 1}});
  replay_decode("hz-gb-2312", hex("7E 7B 56 50 4E 44 7E 7E 21 7F 7E 7D 43 7E"),
                {{state, 2},
                 {0x4E2D, 2},
                 {0x6587, 2},
                 {bad, 1},
                 {bad, 1},
                 {bad, 1},
                 {bad, 1},
                 {state, 2},
                 {0x43, 1},
                 {cut, 0}});
  replay_decode("hz-gb-2312", hex("7E 7B 56"), {{state, 2}, {cut, 0}});
}

TEST(hz, writes_the_shortest_form_at_every_room) {
  replay_encode("hz-gb-2312",
                {put(0x41, hex("41")), put(0x4E2D, hex("7E 7B 56 50")), put(0x6587, hex("4E 44")),
                 reject(0x20AC), reject(0x1F600), put(0x7E, hex("7E 7D 7E 7E")),
                 put(0x0A, hex("0A")), put(0x4E2D, hex("7E 7B 56 50")), put(0x0A, hex("7E 7D 0A")),
                 put(0x3000, hex("7E 7B 21 21")), flush(hex("7E 7D")), flush()});
}

}  // namespace
