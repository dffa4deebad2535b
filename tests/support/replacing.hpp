// SPDX-License-Identifier: MIT
// A whole conversion with U+FFFD for what cannot be converted, as the command's
// --replace=U+FFFD does, for comparing damaged input with the oracles' replacement modes.
#ifndef QELICONV_TESTS_REPLACING_HPP
#define QELICONV_TESTS_REPLACING_HPP

#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::test {

// A text written in a test with "#" for each U+FFFD.
inline std::string marked_replacements(std::string_view s) {
  std::string out;
  for (char c : s) out += c == '#' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
  return out;
}

// Converts all of `in`, then flushes; "<error N>" when the conversion stops.
inline std::string convert_replacing(const char* to, const char* from, const std::string& in) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) return "<cannot open>";
  const uint32_t fffd = 0xFFFD;
  qel_iconv_set_replacement(cd, &fffd, 1);
  std::string out(in.size() * 8 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t ileft = in.size();
  char* op = out.data();
  size_t oleft = out.size();
  size_t r = qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE | QEL_ICONV_END_OF_INPUT,
                          nullptr);
  int err = errno;
  if (r != size_t(-1)) r = qel_iconv(cd, nullptr, nullptr, &op, &oleft);
  qel_iconv_close(cd);
  if (r == size_t(-1)) return "<error " + std::to_string(err) + ">";
  out.resize(out.size() - oleft);
  return out;
}

}  // namespace qel::test

#endif
