// SPDX-License-Identifier: MIT
// //TRANSLIT into ASCII against its two peers, on every character of the Latin, punctuation
// and symbol blocks: the system iconv under C.UTF-8 and ICU's uconv -x Latin-ASCII. Where
// they agree, qeliconv must give the same; where they differ, the difference and our answer
// must be the one docs/transliteration.md lists (the list is compared whole, both ways).
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/system_iconv.hpp"

namespace {

const std::pair<uint32_t, uint32_t> ranges[] = {
    {0x00A0, 0x024F}, {0x2000, 0x206F}, {0x2100, 0x214F}, {0xFB00, 0xFB06}, {0xFF01, 0xFF5E}};

std::string utf8(uint32_t c) {
  if (c < 0x80) return std::string(1, char(c));
  if (c < 0x800) return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
  return {char(0xE0 | c >> 12), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

// Runs a shell command over `in` (through a temporary file); its lines, or none on failure.
std::vector<std::string> lines_of(const std::string& command, const std::string& in) {
  char path[] = "/tmp/qel-translit-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  bool ok = write(fd, in.data(), in.size()) == ssize_t(in.size());
  close(fd);
  std::string out;
  if (FILE* p = ok ? popen((command + " <" + path + " 2>/dev/null").c_str(), "r") : nullptr) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ok = pclose(p) == 0;
  }
  unlink(path);
  std::vector<std::string> lines;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return ok ? lines : std::vector<std::string>{};
}

std::vector<std::string> ours(const std::string& in) {
  qel_iconv_t cd = qel_iconv_open("us-ascii//TRANSLIT", "utf-8");
  std::string out(in.size() * 8, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  size_t ileft = in.size(), oleft = out.size();
  EXPECT_NE(qel_iconv(cd, &ip, &ileft, &op, &oleft), size_t(-1));
  qel_iconv_close(cd);
  out.resize(out.size() - oleft);
  std::vector<std::string> lines;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// A result as the list writes it: quoted, with \" \\ and \uXXXX for the rest outside
// printable ASCII; "kept" for a character left as it was.
std::string shown(const std::string& s, uint32_t c) {
  if (s == utf8(c) && c >= 0x80) return "kept";
  std::string q = "\"";
  for (uint32_t u : system_iconv::utf8_chars(s)) {
    char buf[16];
    if (u == '"' || u == '\\') {
      q += '\\';
      q += char(u);
    } else if (u >= 0x20 && u < 0x7F) {
      q += char(u);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
      q += buf;
    }
  }
  return q + "\"";
}

TEST(TranslitPeers, AgreeWhereThePeersAgreeAndListTheRest) {
  if (!system_iconv::have("iconv") || !system_iconv::have("uconv"))
    GTEST_SKIP() << "needs the system iconv and ICU's uconv";
  std::vector<uint32_t> chars;
  std::string text;
  for (auto [a, b] : ranges)
    for (uint32_t c = a; c <= b; ++c) {
      chars.push_back(c);
      text += utf8(c) + "\n";
    }
  auto glibc = lines_of("LC_ALL=C.UTF-8 iconv -f utf-8 -t ascii//TRANSLIT", text);
  auto icu = lines_of("uconv -f utf-8 -t utf-8 -x Latin-ASCII", text);
  if (glibc.size() != chars.size() || icu.size() != chars.size())
    GTEST_SKIP() << "a peer did not convert the text (no C.UTF-8 locale?)";
  auto mine = ours(text);
  ASSERT_EQ(mine.size(), chars.size());

  std::map<uint32_t, std::string> differences;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (glibc[i] == icu[i]) {
      EXPECT_EQ(mine[i], glibc[i]) << "U+" << std::hex << chars[i] << ", where both peers agree";
      continue;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(chars[i]));
    differences[chars[i]] = std::string(code) + " glibc:" + shown(glibc[i], chars[i]) +
                            " uconv:" + shown(icu[i], chars[i]) + " ours:" + shown(mine[i], chars[i]);
  }

  std::ifstream doc(QEL_SOURCE_DIR "/docs/transliteration.md");
  ASSERT_TRUE(doc) << "docs/transliteration.md";
  std::map<uint32_t, std::string> listed;
  // U+XXXX glibc:R uconv:R ours:R reason, R "quoted" (spaces allowed) or kept.
  const std::regex quoted_row(
      R"(^(U\+([0-9A-F]{4,6}) glibc:(?:"(?:[^"\\]|\\.)*"|kept) uconv:(?:"(?:[^"\\]|\\.)*"|kept) ours:(?:"(?:[^"\\]|\\.)*"|kept)) +[a-z-]+$)");
  for (std::string l; std::getline(doc, l);) {
    std::smatch m;
    if (std::regex_match(l, m, quoted_row)) listed[std::stoul(m[2], nullptr, 16)] = m[1];
  }
  std::string missing, stale;
  for (auto& [c, line] : differences)
    if (listed.count(c) == 0 || listed[c] != line) missing += line + "\n";
  for (auto& [c, line] : listed)
    if (differences.count(c) == 0 || differences[c] != line) stale += line + "\n";
  EXPECT_EQ(missing, "") << "differences not listed (or listed otherwise) in the docs";
  EXPECT_EQ(stale, "") << "listed differences that are not (or no longer) so";
}

}  // namespace
