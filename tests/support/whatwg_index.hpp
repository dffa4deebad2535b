// SPDX-License-Identifier: MIT
// The WHATWG Encoding Standard's index files, read at test time as the independent source of
// the 16-bit tables and of the lead/trail-byte schemes built on them.
#ifndef QELICONV_TESTS_WHATWG_INDEX_HPP
#define QELICONV_TESTS_WHATWG_INDEX_HPP

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace whatwg {

inline std::string index_path(const std::string& name) {
  return std::string(QEL_WHATWG_DIR) + "/index-" + name + ".txt";
}

inline std::string missing(const std::string& name) {
  return index_path(name) + " is not there (configure with -DQEL_WHATWG_DIR=...)";
}

// Pointer to value, as the file lists them; nullopt when the file cannot be read.
inline std::optional<std::map<uint32_t, uint32_t>> read_index(const std::string& name) {
  std::ifstream f(index_path(name));
  if (!f) return std::nullopt;
  std::map<uint32_t, uint32_t> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t pointer = 0;
    std::string value;
    if (fields >> pointer >> value) out[pointer] = uint32_t(std::stoul(value, nullptr, 16));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace whatwg

#endif
