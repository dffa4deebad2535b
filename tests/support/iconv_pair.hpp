// SPDX-License-Identifier: MIT
// Whole texts read and written as values through an iconv-shaped API: the C library's
// iconv(3) as the oracle, and qel_iconv beside it, so that a table's every code can be
// compared both ways in one process. Each call starts from the initial state and ends with
// the flush; std::nullopt stands for a text the converter refused.
#ifndef QELICONV_TESTS_ICONV_PAIR_HPP
#define QELICONV_TESTS_ICONV_PAIR_HPP

#include <qeliconv/qeliconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/libc_iconv.hpp"

namespace qel::test {

class iconv_pair {
 public:
  // The C library's converters for `name` (system) or libqeliconv's.
  iconv_pair(const char* name, bool system) : system_(system) {
    dec_ = open("UCS-4BE", name);
    enc_ = open(name, "UCS-4BE");
  }
  ~iconv_pair() {
    for (void* cd : {dec_, enc_})
      if (cd != none()) system_ ? libc_.close(cd) : qel_iconv_close(static_cast<qel_iconv_t>(cd));
  }
  iconv_pair(const iconv_pair&) = delete;
  iconv_pair& operator=(const iconv_pair&) = delete;

  bool ok() const { return dec_ != none() && enc_ != none(); }

  std::optional<std::vector<uint32_t>> decode(const std::string& in) {
    auto out = run(dec_, in);
    if (!out) return std::nullopt;
    std::vector<uint32_t> values;
    for (size_t i = 0; i + 4 <= out->size(); i += 4) {
      uint32_t u = 0;
      for (size_t k = 0; k < 4; ++k) u = u << 8 | static_cast<unsigned char>((*out)[i + k]);
      values.push_back(u);
    }
    return values;
  }

  std::optional<std::string> encode(const std::vector<uint32_t>& text) {
    std::string in;
    for (uint32_t u : text)
      for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<char>(u >> s));
    return run(enc_, in);
  }

 private:
  static void* none() { return reinterpret_cast<void*>(-1); }
  void* open(const char* to, const char* from) {
    if (system_) return libc_.open ? libc_.open(to, from) : none();
    return qel_iconv_open(to, from);
  }
  size_t conv(void* cd, char** ip, size_t* il, char** op, size_t* ol) {
    if (system_) return libc_.conv(cd, ip, il, op, ol);
    return qel_iconv(static_cast<qel_iconv_t>(cd), ip, il, op, ol);
  }
  std::optional<std::string> run(void* cd, const std::string& in) {
    conv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string data = in, out(in.size() * 8 + 64, '\0');
    char* ip = data.data();
    size_t il = data.size();
    char* op = out.data();
    size_t ol = out.size();
    if (conv(cd, &ip, &il, &op, &ol) == size_t(-1)) return std::nullopt;
    if (conv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
  }

  bool system_;
  libc_iconv libc_;
  void* dec_;
  void* enc_;
};

}  // namespace qel::test

#endif
