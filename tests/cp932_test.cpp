// SPDX-License-Identifier: MIT
// cp932 against its named source, the C library's iconv(3) under CP932 and its other names:
// every single byte and every lead byte with every byte after it read, every value written,
// through the per-character API and through qel_iconv (whose inline steps take the regular
// characters); against Python's cp932 codec with the departures of
// tests/tables/cp932-python.tsv, code by code; Japanese prose both ways, whole and a byte at a
// time; and the error and encoder cases as rows replayed at every split and room.
#include <gtest/gtest.h>
#include <iconv.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <fstream>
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

// The system's names for the one table; each opens cp932 here.
const char* const system_names[] = {"CP932",        "WINDOWS-31J", "MS932",
                                    "csWindows31J", "SJIS-WIN",    "SJIS-OPEN"};

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// What a reader gives for one input alone: a value, `bad`, or `cut` (it ends inside a
// character). Values that are not a single character are `bad` too.
using reading = std::map<std::string, uint32_t>;
// What a writer gives for a value alone: its bytes, or "-" when it cannot.
using writing = std::map<uint32_t, std::string>;

// The inputs: every byte alone, and every lead byte with every byte after it.
std::vector<std::string> inputs() {
  std::vector<std::string> v;
  for (unsigned a = 0; a < 256; ++a) {
    v.emplace_back(1, char(a));
    if (is_lead(a))
      for (unsigned b = 0; b < 256; ++b) v.push_back({char(a), char(b)});
  }
  return v;
}

std::vector<uint32_t> bmp_values() {
  std::vector<uint32_t> v;
  for (uint32_t u = 0; u < 0x10000; ++u)
    if ((u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF) v.push_back(u);
  for (uint32_t u : {0x10000u, 0x1F600u, 0x20000u, 0x10FFFDu}) v.push_back(u);
  return v;
}

// The C library's iconv(3) under `name`, to and from UTF-32LE.
struct system_codec {
  explicit system_codec(const char* name)
      : dec(iconv_open("UTF-32LE", name)), enc(iconv_open(name, "UTF-32LE")) {}
  ~system_codec() {
    if (dec != iconv_t(-1)) iconv_close(dec);
    if (enc != iconv_t(-1)) iconv_close(enc);
  }
  explicit operator bool() const { return dec != iconv_t(-1) && enc != iconv_t(-1); }

  uint32_t read(const std::string& in) const {
    iconv(dec, nullptr, nullptr, nullptr, nullptr);
    std::string copy = in;
    char out[16];
    char *ip = copy.data(), *op = out;
    size_t il = copy.size(), ol = sizeof out;
    size_t r = iconv(dec, &ip, &il, &op, &ol);
    if (r == size_t(-1)) return errno == EINVAL ? cut : bad;
    if (op - out != 4) return bad;
    const auto* b = reinterpret_cast<unsigned char*>(out);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  std::string write(uint32_t u) const {
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    char in[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    char out[16];
    char *ip = in, *op = out;
    size_t il = 4, ol = sizeof out;
    if (iconv(enc, &ip, &il, &op, &ol) == size_t(-1)) return "-";
    if (iconv(enc, nullptr, nullptr, &op, &ol) == size_t(-1)) return "-";
    return std::string(out, op);
  }
  iconv_t dec, enc;
};

reading system_reading(const system_codec& s) {
  reading r;
  for (const std::string& in : inputs()) r[in] = s.read(in);
  return r;
}

writing system_writing(const system_codec& s) {
  writing w;
  for (uint32_t u : bmp_values()) w[u] = s.write(u);
  return w;
}

// Ours, through the per-character API on one instance (reset before each input): a value
// must take all of the input.
reading our_reading(const char* name) {
  reading r;
  scheme s(name);
  if (!s) return r;
  for (const std::string& in : inputs()) {
    qel_iconv_ces_reset(s.get());
    auto* p = reinterpret_cast<const unsigned char*>(in.data());
    uint32_t left = uint32_t(in.size());
    uint32_t u = qel_iconv_ces_decode(s.get(), &p, &left);
    r[in] = u == cut ? cut : (u == bad || left != 0) ? bad : u;
  }
  return r;
}

writing our_writing(const char* name) {
  writing w;
  scheme s(name);
  if (!s) return w;
  for (uint32_t u : bmp_values()) {
    unsigned char buf[8];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    int r = qel_iconv_ces_encode(s.get(), u, &o, &room);
    w[u] = r == 1 ? std::string(reinterpret_cast<char*>(buf), size_t(o - buf)) : "-";
  }
  return w;
}

std::string show_value(uint32_t u) { return u == bad ? "error" : u == cut ? "cut" : show_ucs(u); }

// Lists the first differences between two readings or writings; empty when equal.
std::string compare(const reading& ours, const reading& theirs) {
  std::string out;
  int n = 0;
  for (const auto& [in, u] : theirs) {
    auto it = ours.find(in);
    uint32_t mine = it == ours.end() ? bad - 1 : it->second;
    if (mine != u && n++ < 12)
      out += show(in) + ": ours " + show_value(mine) + ", theirs " + show_value(u) + "\n";
  }
  if (n > 12) out += std::to_string(n) + " in all\n";
  return out;
}

std::string compare(const writing& ours, const writing& theirs) {
  std::string out;
  int n = 0;
  for (const auto& [u, b] : theirs) {
    auto it = ours.find(u);
    std::string mine = it == ours.end() ? "?" : it->second;
    if (mine != b && n++ < 12)
      out += show_ucs(u) + ": ours " + (mine == "-" ? "error" : show(mine)) + ", theirs " +
             (b == "-" ? "error" : show(b)) + "\n";
  }
  if (n > 12) out += std::to_string(n) + " in all\n";
  return out;
}

const reading& ours_read() {
  static const reading r = our_reading("cp932");
  return r;
}
const writing& ours_written() {
  static const writing w = our_writing("cp932");
  return w;
}

TEST(cp932, reads_and_writes_every_code_as_the_system_iconv_under_each_of_its_names) {
  ASSERT_EQ(ours_read().size(), inputs().size()) << "cp932 does not open";
  int compared = 0;
  for (const char* name : system_names) {
    SCOPED_TRACE(name);
    system_codec sys(name);
    if (!sys) continue;
    ++compared;
    EXPECT_EQ(compare(ours_read(), system_reading(sys)), "") << "read differently";
    EXPECT_EQ(compare(ours_written(), system_writing(sys)), "") << "written differently";
    // The name and its spellings open this module.
    std::string lower = name, folded;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char c : lower)
      if (c != '-') folded += c;
    for (const std::string& n : {std::string(name), lower, folded}) {
      scheme s(n.c_str());
      ASSERT_TRUE(s) << n << " does not open";
      EXPECT_STREQ(qel_iconv_ces_names(s.get())[0], "cp932") << n;
    }
  }
  if (compared == 0) GTEST_SKIP() << "the C library's iconv has no CP932";
}

// The same through qel_iconv, where the inline steps read and write the regular characters:
// every pair the system reads, an ASCII byte after each, and every value it writes.
TEST(cp932, the_converter_reads_and_writes_as_the_system_iconv) {
  system_codec sys("CP932");
  if (!sys) GTEST_SKIP() << "the C library's iconv has no CP932";
  std::string pairs, utf8;
  std::vector<uint32_t> read_values, written;
  std::string written_bytes;
  for (const auto& [in, u] : system_reading(sys)) {
    if (u == bad || u == cut) continue;
    pairs += in, pairs += char('!' + pairs.size() % 90);
    read_values.push_back(u), read_values.push_back(uint32_t(pairs.back()));
  }
  for (uint32_t u : bmp_values()) {
    std::string b = sys.write(u);
    if (b == "-") continue;
    written.push_back(u);
    written_bytes += b;
  }
  EXPECT_EQ(convert("utf-32le", "cp932", pairs), encode_text("utf-32le", read_values));
  qel_iconv_t cd = qel_iconv_open("cp932", "utf-32le");
  ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  EXPECT_EQ(show(detail::iconv_pieces(cd, encode_text("utf-32le", written), {}, 4096)),
            show(written_bytes));
  qel_iconv_close(cd);
}

// Python's cp932 codec, run once over every input and every BMP value.
struct python_dump {
  reading read;
  writing written;
  std::string why;
};

python_dump python_cp932() {
  python_dump d;
  if (!system_iconv::have("python3")) {
    d.why = "python3 is not installed";
    return d;
  }
  // One line per input ("r HEX VALUE") and per value ("w VALUE HEX"); "-" for an error, "cut"
  // for a lead byte alone, which the incremental decoder holds.
  const std::string script =
      "import codecs, sys\n"
      "leads = [*range(0x81, 0xA0), *range(0xE0, 0xFD)]\n"
      "ins = [bytes([a]) for a in range(256)] + [bytes([a, b]) for a in leads for b in "
      "range(256)]\n"
      "out = []\n"
      "for i in ins:\n"
      "    try:\n"
      "        s = i.decode('cp932')\n"
      "        out.append('r %s %X' % (i.hex(), ord(s)) if len(s) == 1 else 'r %s -' % i.hex())\n"
      "    except UnicodeDecodeError:\n"
      "        waits = len(i) == 1 and codecs.getincrementaldecoder('cp932')().decode(i) == ''\n"
      "        out.append('r %s %s' % (i.hex(), 'cut' if waits else '-'))\n"
      "for u in [*range(0xD800), *range(0xE000, 0xFFFE), 0x10000, 0x1F600, 0x20000, 0x10FFFD]:\n"
      "    try:\n"
      "        out.append('w %X %s' % (u, chr(u).encode('cp932').hex() or '-'))\n"
      "    except UnicodeEncodeError:\n"
      "        out.append('w %X -' % u)\n"
      "sys.stdout.write('\\n'.join(out) + '\\n')\n";
  const std::string dir = qel::test::temp_folder("cp932-python");
  qel::test::write_file(dir + "/dump.py", script);
  FILE* p = popen(("python3 " + dir + "/dump.py").c_str(), "r");
  std::string text;
  if (p) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (pclose(p) != 0) text.clear();
  }
  EXPECT_FALSE(text.empty()) << "python3 did not run the dump of its cp932";
  std::istringstream lines(text);
  for (std::string kind, a, b; lines >> kind >> a >> b;) {
    if (kind == "r")
      d.read[hex(a)] = b == "-" ? bad : b == "cut" ? cut : uint32_t(std::stoul(b, nullptr, 16));
    else
      d.written[uint32_t(std::stoul(a, nullptr, 16))] = b == "-" ? "-" : hex(b);
  }
  return d;
}

// The rows of tests/tables/cp932-python.tsv: ours and Python's, by input or by value.
struct departures {
  reading read_ours, read_python;
  writing written_ours, written_python;
};

departures read_departures() {
  departures d;
  std::ifstream f(QEL_SOURCE_DIR "/tests/tables/cp932-python.tsv");
  auto value = [](const std::string& s) {
    return s == "-" ? bad : uint32_t(std::stoul(s.substr(2), nullptr, 16));
  };
  auto bytes_of = [](const std::string& s) { return s == "-" ? s : hex(s); };
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string how, what, ours, python;
    row >> how >> what >> ours >> python;
    if (how == "decode") {
      d.read_ours[hex(what)] = value(ours);
      d.read_python[hex(what)] = value(python);
    } else {
      d.written_ours[value(what)] = bytes_of(ours);
      d.written_python[value(what)] = bytes_of(python);
    }
  }
  return d;
}

TEST(cp932, departs_from_python_exactly_where_the_data_file_says) {
  const departures d = read_departures();
  ASSERT_EQ(d.read_ours.size(), 5u);
  ASSERT_GT(d.written_ours.size(), 300u);
  // The rows' own column holds for cp932.
  for (const auto& [in, u] : d.read_ours) EXPECT_EQ(show_value(ours_read().at(in)), show_value(u));
  for (const auto& [u, b] : d.written_ours) EXPECT_EQ(show(ours_written().at(u)), show(b));

  python_dump py = python_cp932();
  if (!py.why.empty()) GTEST_SKIP() << py.why;
  // Ours with Python's value at the listed codes is Python, code by code.
  reading read = ours_read();
  for (const auto& [in, u] : d.read_python) read[in] = u;
  writing written = ours_written();
  for (const auto& [u, b] : d.written_python) written[u] = b;
  EXPECT_EQ(compare(read, py.read), "");
  EXPECT_EQ(compare(written, py.written), "");
}

// Japanese prose (kanji, kana, full-width and half-width forms, NEC's circled digits) both
// ways as the system iconv and Python convert it, whole and fed one byte at a time with
// every small output room.
TEST(cp932, prose_both_ways_whole_and_a_byte_at_a_time) {
  const std::string text = qel::test::slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/ja.txt") +
                           "\xEE\x80\x80\xEE\x9D\x97 \xE2\x85\xB0\xE2\x85\xB9 \xE7\xBA\x8A\n";
  ASSERT_GT(text.size(), 1000u);
  const std::string bytes = convert("cp932", "utf-8", text);
  int peers = 0;
  for (const char* tool : {"iconv", "python"}) {
    SCOPED_TRACE(tool);
    system_iconv::result to, from;
    if (tool == std::string("iconv")) {
      to = system_iconv::convert("iconv", "UTF-8", "CP932", text);
      from = system_iconv::convert("iconv", "CP932", "UTF-8", bytes);
    } else {
      to = system_iconv::python_codec("cp932", false, text);
      from = system_iconv::python_codec("cp932", true, bytes);
    }
    if (!to.ran || !from.ran) continue;
    ++peers;
    // Python writes the small roman numerals and U+7E8A by NEC's copy (the data file's rows).
    if (tool == std::string("iconv")) EXPECT_EQ(show(to.out), show(bytes)) << "written differently";
    EXPECT_TRUE(from.ok && from.out == text) << "our bytes read differently";
  }
  EXPECT_EQ(convert("utf-8", "cp932", bytes), text);

  std::vector<size_t> every;
  for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  for (size_t room : {4, 5, 7}) {
    qel_iconv_t cd = qel_iconv_open("utf-8", "cp932");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, bytes, every, room) == text) << "room " << room;
    qel_iconv_close(cd);
  }
  std::vector<size_t> each;
  for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
  for (size_t room : {2, 3}) {
    qel_iconv_t cd = qel_iconv_open("cp932", "utf-8");
    ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
    EXPECT_TRUE(detail::iconv_pieces(cd, text, each, room) == bytes) << "room " << room;
    qel_iconv_close(cd);
  }
  if (peers == 0) GTEST_SKIP() << "neither the system iconv nor python3 has CP932";
}

// The decoder's cases, replayed at every split: the bytes that are nothing alone, a lead at
// the end, a lead before a byte that is no trail (an ASCII one is then read as itself), the
// user-defined area and both copies of the IBM extensions.
TEST(cp932, reads_the_error_rows_at_every_split) {
  replay_decode("cp932", hex("80 A0 FD FE FF 5C 7E A1 DF"),
                {{bad, 1},
                 {bad, 1},
                 {bad, 1},
                 {bad, 1},
                 {bad, 1},
                 {0x5C, 1},
                 {0x7E, 1},
                 {0xFF61, 1},
                 {0xFF9F, 1}});
  replay_decode("cp932", hex("41 81"), {{0x41, 1}, {cut, 0}});
  replay_decode("cp932", hex("81 39 81 7F 81 FD 85 40"),
                {{bad, 1}, {0x39, 1}, {bad, 1}, {0x7F, 1}, {bad, 2}, {bad, 1}, {0x40, 1}});
  replay_decode("cp932", hex("F0 40 F9 FC ED 40 FA 5C 87 40"),
                {{0xE000, 2}, {0xE757, 2}, {0x7E8A, 2}, {0x7E8A, 2}, {0x2460, 2}});
}

TEST(cp932, writes_the_encoder_rows_at_every_room) {
  replay_encode("cp932",
                {put(0xE000, hex("F0 40")), put(0xE757, hex("F9 FC")), put(0xA5, hex("5C")),
                 put(0x203E, hex("7E")), put(0xA2, hex("81 91")), put(0x2014, hex("81 5C")),
                 put(0x2212, hex("81 7C")), put(0x301C, hex("81 60")), put(0x7E8A, hex("FA 5C")),
                 put(0x2170, hex("FA 40")), put(0x2160, hex("87 54")), put(0xFFE2, hex("81 CA")),
                 put(0xFF61, hex("A1")), reject(0x80), reject(0xF8F0), reject(0xE758),
                 reject(0x1F600), reject(bad), flush()});
}

}  // namespace
