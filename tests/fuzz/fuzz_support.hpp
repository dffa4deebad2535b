// SPDX-License-Identifier: MIT
// What the fuzz targets share: the sets to pick from, how an input names one, the checks.
//
// An input starts with the name of a set and a NUL ("euc-jp\0..."), so that a seed says what
// it is for and stays valid when sets are added; an input whose first bytes name no set
// picks one by its first byte instead.
#ifndef QELICONV_TESTS_FUZZ_SUPPORT_HPP
#define QELICONV_TESTS_FUZZ_SUPPORT_HPP

#include <dirent.h>
#include <dlfcn.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "instance.hpp"  // the host's view of an instance: how much state it may snapshot

namespace fuzz {

// A failed invariant: a message, then abort, which libFuzzer reports as a crash.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nINVARIANT FAILED: %s (%s)\n", what, detail.c_str());
  std::abort();
}
#define FUZZ_CHECK(cond, detail)                \
  do {                                          \
    if (!(cond)) ::fuzz::fail(#cond, (detail)); \
  } while (0)

inline std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// The scheme's own decode slot, as the converter calls it: unlike qel_iconv_ces_decode, it
// answers UCS_STATE_ONLY for bytes that carry only state.
inline uint32_t slot_decode(ces_instance* ces, const unsigned char** in, uint32_t* left) {
  return qel::host::ops_of(ces)->decode(ces, in, left);
}

// Whether the decoder holds values at the end of its input and gives them to a null input
// (qel_iconv_ces_holds_values: the combining engine, tscii).
inline bool holds_values(ces_instance* ces) { return qel::host::info_of(ces)->holds_values; }

enum class group { table, scheme, engine };

// How the host presents `ces`: a table set through _direct_ccs, a scheme of one of the
// host's engines, or a scheme module of its own. The sets themselves come from the host's
// listing (all_sets), so a new table or scheme module needs nothing here; a new engine in
// host/ adds its decode function to the engine line below, so that fuzz_engines takes it.
inline group group_of(ces_instance* ces) {
  if (ces->module->name) return group::table;
  auto decode = qel::host::ops_of(ces)->decode;
  if (decode == &qel_iconv_euc_convert_to_ucs || decode == &qel_iconv_iso2022_convert_to_ucs ||
      decode == &qel_iconv_leadtrail_convert_to_ucs ||
      decode == &qel_iconv_gb18030_convert_to_ucs ||
      decode == &qel_iconv_iso2022jp_convert_to_ucs || decode == &qel_iconv_sosi_convert_to_ucs)
    return group::engine;
  return group::scheme;
}

// Keeps every module of the folders in QELICONV_PATH mapped for the life of the process:
// libFuzzer keeps writing the coverage counters of an instrumented module after the host
// has closed it.
inline void pin_modules() {
  const char* path = std::getenv("QELICONV_PATH");
  if (!path || !*path) fail("QELICONV_PATH is set", "see .ci/fuzz.sh");
  std::stringstream folders(path);
  for (std::string dir; std::getline(folders, dir, ':');) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string f = e->d_name;
      if (f.size() > 3 && f.compare(f.size() - 3, 3, ".so") == 0)
        dlopen((dir + "/" + f).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    closedir(d);
  }
}

// Every set the host lists, in name order, with its group.
inline const std::vector<std::pair<std::string, group>>& all_sets() {
  static const auto sets = [] {
    pin_modules();
    std::vector<std::string> names;
    qel_iconv_list([](const char* name, const char* const*,
                      void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(name); },
                   &names);
    std::vector<std::pair<std::string, group>> out;
    for (const std::string& n : names) {
      ces_instance* ces = nullptr;
      if (qel_iconv_ces_open(n.c_str(), &ces) != 0) {
        const char* why = qel_iconv_open_reason();
        fail("a listed set opens", n + (why ? std::string(": ") + why : ""));
      }
      out.emplace_back(n, group_of(ces));
      qel_iconv_ces_close(ces);
    }
    if (out.empty()) fail("the host lists sets", "is QELICONV_PATH set?");
    return out;
  }();
  return sets;
}

inline std::vector<std::string> sets_of(group g) {
  std::vector<std::string> out;
  for (const auto& [name, in] : all_sets())
    if (in == g) out.push_back(name);
  return out;
}

// Takes a set's name off the front of the input: the text before a NUL if it is one of
// `names`, otherwise the one the first byte picks. False for an empty input.
inline bool take_name(const uint8_t*& data, size_t& size, const std::vector<std::string>& names,
                      std::string* name) {
  if (size == 0 || names.empty()) return false;
  const void* nul = std::memchr(data, 0, size < 64 ? size : 64);
  if (nul) {
    std::string_view text(reinterpret_cast<const char*>(data),
                          size_t(static_cast<const uint8_t*>(nul) - data));
    for (const std::string& n : names)
      if (n == text) {
        *name = n;
        size -= text.size() + 1;
        data += text.size() + 1;
        return true;
      }
  }
  *name = names[data[0] % names.size()];
  ++data;
  --size;
  return true;
}

// The part of an instance's state the host may snapshot (and the state pointer itself).
struct state_copy {
  void* pointer;
  std::vector<unsigned char> bytes;
  bool operator==(const state_copy&) const = default;
};
inline state_copy state_of(ces_instance* ces) {
  size_t n = ces->state ? qel::host::info_of(ces)->state_size : 0;
  auto* p = static_cast<unsigned char*>(ces->state);
  return {ces->state, std::vector<unsigned char>(p, p + n)};
}

// The inverse rule's exceptions of each table set: the catalogue's "encodes" column, U>C
// (the code that U is written as, which need not read back as U).
inline const std::map<std::string, std::map<uint32_t, uint32_t>>& encode_exceptions() {
  static const auto table = [] {
    std::map<std::string, std::map<uint32_t, uint32_t>> out;
    // Every file of the catalogue: a set's row may be in any of them.
    const std::filesystem::path folder(QEL_SOURCE_DIR "/tests/tables/catalogue");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".tsv") files.push_back(e.path());
    if (files.empty()) fail("the catalogue is readable", folder.string());
    for (const auto& file : files) {
      std::ifstream in(file);
      if (!in) fail("the catalogue is readable", file.string());
      for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream row(line);
        for (std::string col; std::getline(row, col, '\t');) cols.push_back(col);
        if (cols.size() < 7) continue;
        auto& rules = out[cols[0]];
        std::stringstream list(cols[6]);
        for (std::string rule; list >> rule;) {
          size_t gt = rule.find('>');
          if (gt == std::string::npos) continue;
          rules[std::stoul(rule.substr(0, gt), nullptr, 16)] =
              std::stoul(rule.substr(gt + 1), nullptr, 16);
        }
      }
    }
    return out;
  }();
  return table;
}

// A tiny generator for cut points and rooms, seeded from the input.
struct rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  size_t below(size_t n) { return n ? next() % n : 0; }
};

}  // namespace fuzz

#endif
