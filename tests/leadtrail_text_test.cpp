// SPDX-License-Identifier: MIT
// Real Japanese, Korean and Chinese prose (tests/text/) through the lead/trail schemes, both
// ways, against Python's codecs (cp932, cp949, big5hkscs) and node's TextDecoder; damaged
// copies of it through `qeliconv --replace` with U+FFFD against the Standard's decoder
// (support/whatwg_reference) and TextDecoder. Where the oracles depart from the Standard, the
// departures are rows here, each checked against the oracle, with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_runner.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"
#include "support/table_helpers.hpp"
#include "support/whatwg_reference.hpp"

namespace {

using qel::test::run_in;
using qel::test::slurp;
using qel::test::temp_folder;
using qel::test::write_file;
using scheme_replay::hex;
using scheme_replay::show;

const std::string dir = temp_folder("leadtrail-text");
const std::string fffd = "\xEF\xBF\xBD";

std::string text_of(const std::string& file) {
  return slurp(std::string(QEL_SOURCE_DIR) + "/tests/text/" + file);
}

// Python's codec over `in`: "encode" takes UTF-8 text, "decode" gives it; "<error>" when the
// codec refuses (strict), "<no python>" when python3 is missing.
std::string python(const std::string& codec, const std::string& how, const std::string& in) {
  write_file(dir + "/py-in", in);
  std::string code = how == "encode" ? "d.decode('utf-8').encode(sys.argv[2])"
                                     : "d.decode(sys.argv[2]).encode('utf-8')";
  auto r = run_in(dir,
                  "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                  "sys.stdout.buffer.write(" +
                      code + ")\" py-in " + codec);
  return r.status == 0 ? r.out : "<error>";
}

// node's TextDecoder over `in`, in its default replacement mode, as UTF-8.
std::string text_decoder(const std::string& label, const std::string& in) {
  write_file(dir + "/node-in", in);
  auto r = run_in(dir,
                  "node -e \"process.stdout.write(new TextDecoder(process.argv[1])"
                  ".decode(require('fs').readFileSync(process.argv[2])))\" " +
                      label + " node-in");
  return r.status == 0 ? r.out : "<error>";
}

// `qeliconv --replace` with U+FFFD.
std::string replaced(const std::string& scheme, const std::string& in) {
  write_file(dir + "/cmd-in", in);
  return run_in(dir, "qeliconv --replace=" + fffd + " -f " + scheme + " -t utf-8 cmd-in").out;
}

std::string convert(const std::string& to, const std::string& from, const std::string& in) {
  return scheme_replay::convert(to.c_str(), from.c_str(), in);
}

struct prose {
  const char* file;
  const char* scheme;
  const char* codec;  // Python's
};
void PrintTo(const prose& p, std::ostream* os) { *os << p.scheme << " " << p.file; }
const prose texts[] = {
    {"ja.txt", "shift_jis", "cp932"},
    {"ko.txt", "euc-kr", "cp949"},
    {"zh-hant.txt", "big5", "big5hkscs"},
};

class real_text : public ::testing::TestWithParam<prose> {};

TEST_P(real_text, matches_python_both_ways) {
  const prose& p = GetParam();
  if (!system_iconv::have("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string text = text_of(p.file), bytes = convert(p.scheme, "utf-8", text);
  ASSERT_GT(text.size(), 500u);
  EXPECT_EQ(show(bytes), show(python(p.codec, "encode", text))) << "written differently";
  EXPECT_EQ(convert("utf-8", p.scheme, python(p.codec, "encode", text)), text);
}

TEST_P(real_text, matches_text_decoder) {
  const prose& p = GetParam();
  if (!system_iconv::have("node")) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(text_decoder(p.scheme, convert(p.scheme, "utf-8", text_of(p.file))), text_of(p.file));
}

// Damage as it happens to stored text: the last character cut, a trail byte overwritten by an
// ASCII digit, a stray lead byte before a space; each place reads as U+FFFD and nothing
// around it is lost. The command gives what the Standard's decoder gives, and TextDecoder.
TEST_P(real_text, damaged_text_reads_as_the_standard_and_text_decoder_read_it) {
  const prose& p = GetParam();
  whatwg::reference ref(p.scheme);
  if (!ref.ok) GTEST_SKIP() << "the index file is not there";
  const std::string bytes = convert(p.scheme, "utf-8", text_of(p.file));
  std::vector<size_t> leads;  // where the two-byte characters begin
  for (size_t i = 0; i < bytes.size(); i += static_cast<unsigned char>(bytes[i]) >= 0x81 ? 2 : 1)
    if (static_cast<unsigned char>(bytes[i]) >= 0x81) leads.push_back(i);
  ASSERT_GT(leads.size(), 200u);
  std::vector<std::string> damaged;
  damaged.push_back(bytes.substr(0, leads.back() + 1));  // ends inside a character
  std::string digits = bytes;
  for (size_t k = 7; k < leads.size(); k += 41) digits[leads[k] + 1] = '7';
  damaged.push_back(digits);
  std::string stray = bytes;
  stray.insert(stray.find('\n'), p.scheme == std::string("shift_jis") ? "\x93 " : "\xA4 ");
  damaged.push_back(stray);
  const bool node = system_iconv::have("node");
  for (const std::string& in : damaged) {
    const std::string got = replaced(p.scheme, in), standard = whatwg::utf8(ref.decode(in));
    EXPECT_TRUE(got == standard) << "not as the Standard's decoder";
    EXPECT_NE(got.find(fffd), std::string::npos);
    if (node) EXPECT_TRUE(got == text_decoder(p.scheme, in)) << "not as TextDecoder";
  }
}

INSTANTIATE_TEST_SUITE_P(prose, real_text, ::testing::ValuesIn(texts),
                         [](const auto& i) { return std::string(i.param.codec); });

// Where the oracles read or write otherwise than the Standard. `in` is bytes (decode) or UTF-8
// (encode); `ours` and `theirs` what each gives, "<error>" for a refusal.
struct departure {
  const char* oracle;  // a Python codec, or "node"
  const char* scheme;
  const char* how;  // "decode" or "encode"
  std::string in, ours, theirs;
  const char* why;
};
const departure departures[] = {
    {"cp932", "shift_jis", "decode", hex("A0"), fffd, "\xEF\xA3\xB0",
     "Windows reads the bytes code page 932 leaves unassigned as private-use stand-ins"},
    {"cp932", "shift_jis", "encode", "\xC2\xA5", hex("5C"), "<error>",
     "the Standard writes YEN SIGN as 0x5C, the byte Japanese fonts show as a yen sign"},
    {"cp932", "shift_jis", "encode", "\xE2\x85\xB0", hex("FA 40"), hex("EE EF"),
     "of the two copies of the IBM extensions the Standard writes IBM's, Windows NEC's"},
    {"cp932", "shift_jis", "encode", "\xEE\x80\x80", "<error>", hex("F0 40"),
     "the Standard reads the user-defined area as private use but never writes it"},
    {"cp932", "shift_jis", "encode", "\xC2\xA2", "<error>", hex("81 91"),
     "Windows writes CENT SIGN as its full-width form; the Standard does not"},
    {"big5hkscs", "big5", "decode", hex("87 7A"), "\xE3\xA1\xB5", "<error>",
     "Python's table is HKSCS-2004; the Standard's has the 2008 additions"},
    {"big5hkscs", "big5", "encode", "\xC3\x8A", "<error>", hex("88 66"),
     "the Standard never writes the HKSCS codes below 0xA140"},
    {"node", "shift_jis", "decode", hex("80 85 40"), "\xC2\x80" + fffd + "@", fffd + fffd,
     "node's TextDecoder is ICU's converter here: 0x80 is U+0080 in the Standard, and an "
     "ASCII byte after a bad pair is read again"},
    {"node", "big5", "decode", hex("88 62"), "\xC3\x8A\xCC\x84", "\xEF\x8C\xA5",
     "ICU reads the four pairs as private use; the Standard as a letter and a combining mark"},
    {"node", "euc-kr", "decode", hex("81 41"), "\xEA\xB0\x82",
     "\xC2\x81"
     "A",
     "ICU's EUC-KR is KS X 1001 alone, without the Windows hangul extension"},
};

TEST(real_text_departures, are_as_described) {
  for (const departure& d : departures) {
    SCOPED_TRACE(std::string(d.oracle) + " " + d.scheme + " " + d.how + " " + show(d.in) + ": " +
                 d.why);
    bool is_node = std::string(d.oracle) == "node";
    if (!system_iconv::have(is_node ? "node" : "python3")) continue;
    std::string how = d.how;
    std::string ours = replaced(d.scheme, d.in);
    if (how == "encode") {
      qel::test::conversion c = qel::test::convert("utf-8", d.scheme, d.in);
      ours = c.error ? "<error>" : c.out;
    }
    EXPECT_EQ(show(ours), show(d.ours)) << "ours";
    std::string theirs = is_node ? text_decoder(d.scheme, d.in) : python(d.oracle, how, d.in);
    EXPECT_EQ(show(theirs), show(d.theirs)) << "the oracle's";
  }
}

}  // namespace
