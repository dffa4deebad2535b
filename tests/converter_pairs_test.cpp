// SPDX-License-Identifier: MIT
// The converter's byte maps between one-byte table sets are caches of what the modules
// answer: for every pair of such sets and every byte, qel_iconv gives what the sets' own
// lookups give, one byte alone (its output or its error) and all 256 in one call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct one_byte_set {
  std::string name;
  ces_instance* ces = nullptr;  // held open, so the modules stay loaded between converters
};

std::vector<one_byte_set> sets() {
  std::vector<one_byte_set> out;
  for (auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR)) {
    std::string name = e.path().stem().string();
    ces_instance* ces = nullptr;
    if (name[0] == '_' || qel_iconv_ces_open(name.c_str(), &ces) != 0) continue;
    // A table set presented by the table-driven scheme, one byte per character.
    const char* const* names = qel_iconv_ces_names(ces);
    bool table =
        names && names[1] == nullptr && qel_iconv_ces_width(ces) == 1 && name.rfind("utf", 0) != 0;
    if (table)
      out.push_back({name, ces});
    else
      qel_iconv_ces_close(ces);
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return out;
}

// What the modules answer for byte b: the target's bytes, or the error.
struct answer {
  int err;
  std::string out;
  bool operator==(const answer&) const = default;
};

answer by_modules(ces_instance* from, ces_instance* to, unsigned char b) {
  const unsigned char* p = &b;
  uint32_t left = 1;
  uint32_t u = qel_iconv_ces_decode(from, &p, &left);
  if (u == UCS_BAD_CHAR || u == UCS_NO_CHAR) return {EILSEQ, ""};
  unsigned char buf[4];
  unsigned char* o = buf;
  uint32_t room = sizeof buf;
  if (qel_iconv_ces_encode(to, u, &o, &room) != 1) return {EILSEQ, ""};
  return {0, std::string(reinterpret_cast<char*>(buf), size_t(o - buf))};
}

answer by_iconv(qel_iconv_t cd, const std::string& in, unsigned flags) {
  std::string buf(in.size() * 2 + 8, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  int err = qel_iconv_ex(cd, &ip, &il, &op, &ol, flags, nullptr) == size_t(-1) ? errno : 0;
  return {err, buf.substr(0, buf.size() - ol)};
}

TEST(converter_pairs, byte_maps_answer_as_the_modules_do) {
  std::vector<one_byte_set> all = sets();
  ASSERT_GT(all.size(), 100u);
  std::string every(256, '\0');
  for (int b = 0; b < 256; ++b) every[b] = char(b);
  size_t differences = 0;
  for (auto& from : all)
    for (auto& to : all) {
      qel_iconv_t cd = qel_iconv_open(to.name.c_str(), from.name.c_str());
      ASSERT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from.name << " -> " << to.name;
      std::string whole;
      for (int b = 0; b < 256 && differences < 20; ++b) {
        answer want = by_modules(from.ces, to.ces, static_cast<unsigned char>(b));
        answer got = by_iconv(cd, std::string(1, char(b)), 0);
        if (!(got == want)) {
          ++differences;
          ADD_FAILURE() << from.name << " -> " << to.name << " byte " << b;
        }
        whole += want.out;
      }
      answer all_bytes = by_iconv(cd, every, QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED);
      EXPECT_EQ(all_bytes, (answer{0, whole})) << from.name << " -> " << to.name;
      qel_iconv_close(cd);
    }
  for (auto& s : all) qel_iconv_ces_close(s.ces);
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

}  // namespace
