// SPDX-License-Identifier: MIT
// What the table-set tests share: a table module opened for its lookups, a whole conversion
// through the host, and the small formatters their messages use.
#ifndef QELICONV_TESTS_TABLE_HELPERS_HPP
#define QELICONV_TESTS_TABLE_HELPERS_HPP

#include <dlfcn.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qel::test {

inline bool module_built(const std::string& set) {
  return std::filesystem::exists(std::string(QEL_MODULE_DIR) + "/" + set + ".so");
}

// A table module opened directly, for its two lookups without a scheme in between.
struct table_module {
  explicit table_module(const std::string& set) {
    handle =
        dlopen((std::string(QEL_MODULE_DIR) + "/" + set + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto* rec = static_cast<const module_record*>(dlsym(handle, "iconv_module"));
    if (rec) table = static_cast<const charset_table*>(rec->body);
  }
  ~table_module() {
    if (handle) dlclose(handle);
  }
  table_module(const table_module&) = delete;
  table_module& operator=(const table_module&) = delete;
  uint16_t to_ucs(unsigned c) const { return table->map_to_ucs(uint16_t(c)); }
  uint16_t from_ucs(unsigned u) const { return table->map_from_ucs(uint16_t(u)); }
  void* handle = nullptr;
  const charset_table* table = nullptr;
};

// A mapping as a base source gives it (tests/tables/base_source.py): the UCS value of each
// code, nullopt where it has none.
using base = std::vector<std::optional<uint16_t>>;

// The base source at test time; nullopt with `why` set when it is not installed here.
inline std::optional<base> base_table(const std::string& source, int bits, std::string* why) {
  std::string cmd = "python3 " QEL_SOURCE_DIR "/tests/tables/base_source.py '" + source + "' " +
                    std::to_string(bits) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *why = "cannot run python3";
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) {
    *why = out.empty() ? "base source unavailable" : out;
    return std::nullopt;
  }
  base t;
  std::istringstream in(out);
  for (std::string w; in >> w;)
    t.push_back(w == "----" ? std::nullopt : std::optional<uint16_t>(std::stoul(w, nullptr, 16)));
  if (t.size() != (1u << bits)) {
    *why = "base source gave " + std::to_string(t.size()) + " codes: " + out.substr(0, 200);
    return std::nullopt;
  }
  return t;
}

struct conversion {
  std::string out;      // what was written, the end-of-text flush included
  int error = 0;        // errno of the failing call; EBADF when the pair does not open
  size_t consumed = 0;  // input bytes taken
};

inline conversion convert(const std::string& from, const std::string& to, const std::string& in) {
  conversion r;
  qel_iconv_t cd = qel_iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    r.error = EBADF;
    return r;
  }
  std::string buf(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  if (qel_iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) r.error = errno;
  if (!r.error && qel_iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) r.error = errno;
  qel_iconv_close(cd);
  r.consumed = in.size() - il;
  r.out = buf.substr(0, buf.size() - ol);
  return r;
}

// The UTF-8 form of a BMP value.
inline std::string utf8(unsigned u) {
  std::string s;
  if (u < 0x80) {
    s += char(u);
  } else if (u < 0x800) {
    s += char(0xC0 | u >> 6);
    s += char(0x80 | (u & 0x3F));
  } else {
    s += char(0xE0 | u >> 12);
    s += char(0x80 | (u >> 6 & 0x3F));
    s += char(0x80 | (u & 0x3F));
  }
  return s;
}

inline std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    h += b;
  }
  return h;
}

}  // namespace qel::test

#endif
