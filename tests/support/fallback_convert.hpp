// SPDX-License-Identifier: MIT
// Converting a whole UTF-8 text through qel_iconv_ex with what stands for what the target
// cannot take (transliteration from the target's suffixes, escapes, the replacement), at
// most `room` bytes of output per call, for the transliteration and escape tests.
#ifndef QELICONV_TESTS_FALLBACK_CONVERT_HPP
#define QELICONV_TESTS_FALLBACK_CONVERT_HPP

#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qel::test {

struct outcome {
  std::string out;
  size_t replaced = 0, skipped = 0, transliterated = 0, defaulted = 0, returned = 0;
  int err = 0;
};

struct options {
  const char* replace = nullptr;  // UTF-8, one character
  const char* unicode_subst = nullptr;
  const char* byte_subst = nullptr;
};

// Converts `in` (UTF-8) to `to` (with its suffixes), at most `room` bytes per call, draining
// between calls, then flushes.
inline outcome convert(const std::string& to, const std::string& in, const options& opt,
                       size_t room = 0) {
  outcome o;
  qel_iconv_t cd = qel_iconv_open(to.c_str(), "utf-8");
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    o.err = -1;
    return o;
  }
  unsigned flags = QEL_ICONV_END_OF_INPUT;
  if (opt.replace) {
    std::vector<uint32_t> r;
    for (const char* p = opt.replace; *p; ++p) r.push_back(static_cast<unsigned char>(*p));
    EXPECT_EQ(qel_iconv_set_replacement(cd, r.data(), r.size()), 0);
    flags |= QEL_ICONV_REPLACE;
  }
  if (opt.unicode_subst) EXPECT_EQ(qel_iconv_set_unicode_subst(cd, opt.unicode_subst), 0);
  if (opt.byte_subst) EXPECT_EQ(qel_iconv_set_byte_subst(cd, opt.byte_subst), 0);
  qel_iconv_status st{};
  char* ip = const_cast<char*>(in.data());
  size_t ileft = in.size();
  size_t size = room ? room : in.size() * 16 + 64;
  std::vector<char> buf(size);
  for (int calls = 0; calls < 100000; ++calls) {
    char* op = buf.data();
    size_t oleft = size;
    bool flushing = ileft == 0;
    size_t r = flushing ? qel_iconv(cd, nullptr, nullptr, &op, &oleft)
                        : qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, flags, &st);
    int err = r == size_t(-1) ? errno : 0;
    if (!err) o.returned += r;
    o.out.append(buf.data(), size - oleft);
    if (err == E2BIG && oleft < size) continue;
    if (err) {
      o.err = err;
      break;
    }
    if (flushing) break;
  }
  qel_iconv_counts counts{};
  EXPECT_EQ(qel_iconv_get_counts(cd, &counts, sizeof counts), 0);
  o.transliterated = counts.transliterated;
  o.defaulted = counts.defaulted;
  o.replaced = st.replaced;
  o.skipped = st.skipped;
  qel_iconv_close(cd);
  return o;
}

// The plain conversion of `text` (UTF-8), which the target must be able to write whole.
inline std::string plain(const std::string& to, const std::string& text) {
  outcome o = convert(to.substr(0, to.find("//")), text, {});
  EXPECT_EQ(o.err, 0) << to << " cannot write the expected text";
  return o.out;
}

}  // namespace qel::test

#endif
