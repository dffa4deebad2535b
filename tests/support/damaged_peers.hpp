// SPDX-License-Identifier: MIT
// Damaged text as ICU's uconv (its substitute callback) and the system iconv (-c) read it,
// beside the reading here: `ours` is written with "#" for each U+FFFD, a peer's answer is
// given only where it differs ("<refused>": the system iconv reports an error).
#ifndef QELICONV_TESTS_DAMAGED_PEERS_HPP
#define QELICONV_TESTS_DAMAGED_PEERS_HPP

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "replacing.hpp"
#include "scheme_replay.hpp"
#include "web_oracles.hpp"

namespace qel::test {

inline void expect_as_uconv(const std::string& uconv_name, const std::string& in, const char* ours,
                            const char* icu) {
  auto u = web_oracles::run("uconv -f " + uconv_name + " -t utf-8 --callback substitute", in);
  EXPECT_TRUE(u.ran) << u.why;
  EXPECT_EQ(scheme_replay::show(u.out), scheme_replay::show(marked_replacements(icu ? icu : ours)))
      << "uconv";
}

// The system iconv drops what it cannot read, so its answer is ours without the "#"s.
inline void expect_as_iconv_c(const std::string& iconv_name, const std::string& in,
                              const char* ours, const char* glibc) {
  auto g = web_oracles::run("iconv -c -f " + iconv_name + " -t UTF-8", in);
  if (glibc && std::string_view(glibc) == "<refused>") {
    EXPECT_FALSE(g.ran) << "the system iconv";
    return;
  }
  std::string dropped;
  for (char c : std::string_view(ours))
    if (c != '#') dropped += c;
  EXPECT_TRUE(g.ran) << g.why;
  EXPECT_EQ(scheme_replay::show(g.out), scheme_replay::show(glibc ? glibc : dropped))
      << "the system iconv";
}

}  // namespace qel::test

#endif
