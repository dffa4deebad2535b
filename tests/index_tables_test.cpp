// SPDX-License-Identifier: MIT
// The 16-bit tables against the WHATWG index files, read here at test time: every pointer's
// value, the lowest pointer of every value, the further pointers in `more`, and the BMP view
// that the charset_table fields give. A user cannot name a table of this kind.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "support/table_helpers.hpp"
#include "support/whatwg_index.hpp"

namespace {

// The parameter is an index name such as "big5"; the table module's file name and its only listed
// name are that with "_index-" in front.
class index_table : public ::testing::TestWithParam<const char*> {};

TEST_P(index_table, holds_the_index_file) {
  const std::string name = GetParam();
  auto index = whatwg::read_index(name);
  if (!index) GTEST_SKIP() << whatwg::missing(name);
  qel::test::table_module m("_index-" + name);
  ASSERT_NE(m.table, nullptr) << "_index-" << name << ".so does not load";
  ASSERT_EQ(m.table->code_bits, 16);
  EXPECT_EQ(std::string(m.table->names[0]), "_index-" + name);
  EXPECT_EQ(m.table->names[1], nullptr);
  auto* p = static_cast<const pointer_table*>(m.table->to_ucs);
  // The highest pointer in the index sets the size, so pointers left unassigned below it still
  // have a slot, which must hold UCS_BAD_CHAR.
  ASSERT_EQ(p->count, index->rbegin()->first + 1);
  // 256 pages of 256 values span U+0000 to U+FFFF; pages past those serve values beyond the BMP.
  ASSERT_GE(p->page_count, 256u);
  ASSERT_EQ(p->from_ucs, m.table->from_ucs);

  std::map<uint32_t, std::set<uint32_t>> pointers_of;
  for (auto [pointer, ucs] : *index) pointers_of[ucs].insert(pointer);
  int wrong = 0;
  for (uint32_t c = 0; c < p->count && wrong < 10; ++c) {
    auto it = index->find(c);
    uint32_t want = it == index->end() ? UCS_BAD_CHAR : it->second;
    if (p->to_ucs[c] != want) {
      ADD_FAILURE() << "pointer " << c << ": table 0x" << std::hex << p->to_ucs[c] << ", index 0x"
                    << want;
      ++wrong;
    }
    // The BMP view has 16-bit entries: a value such as 0x20086 must read there as the low half of
    // UCS_BAD_CHAR, not be truncated to 0x0086.
    uint16_t bmp = want <= 0xFFFF ? uint16_t(want) : uint16_t(UCS_BAD_CHAR);
    if (m.to_ucs(c) != bmp) ADD_FAILURE() << "BMP view of pointer " << c, ++wrong;
  }
  std::set<std::pair<uint32_t, uint32_t>> more;
  for (auto& [ucs, ptrs] : pointers_of) {
    uint32_t lowest = *ptrs.begin();
    // The high bits pick the page and the low byte the slot: U+20086 is page 0x200, slot 0x86. The
    // bound is checked first, and a null page holds no values.
    const uint16_t* page = ucs >> 8 < p->page_count ? p->from_ucs[ucs >> 8] : nullptr;
    if (!page || page[ucs & 0xFF] != lowest)
      ADD_FAILURE() << "U+" << std::hex << ucs << ": not from its lowest pointer " << std::dec
                    << lowest;
    if (ucs <= 0xFFFF && m.from_ucs(ucs) != lowest) ADD_FAILURE() << "BMP view of U+" << ucs;
    for (uint32_t q : ptrs)
      if (q != lowest) more.insert({ucs, q});
  }
  // Fatal on a mismatch, since the loop below steps `it` along with `i` and would run past the
  // set's end. The set's order requires `more` sorted by value, then pointer.
  ASSERT_EQ(p->more_count, more.size());
  auto it = more.begin();
  for (uint32_t i = 0; i < p->more_count; ++i, ++it)
    EXPECT_EQ(std::make_pair(p->more[i].ucs, p->more[i].pointer), *it) << "more[" << i << "]";
  // A value no pointer has maps to none, across every page the table covers.
  size_t mapped = 0;
  // Each index value was looked up above, so an equal count leaves no slot for a value outside the
  // index.
  for (uint32_t page = 0; page < p->page_count; ++page)
    if (p->from_ucs[page])
      for (uint32_t lo = 0; lo < 256; ++lo) mapped += p->from_ucs[page][lo] != UCS_BAD_CHAR;
  EXPECT_EQ(mapped, pointers_of.size());
}

INSTANTIATE_TEST_SUITE_P(whatwg, index_table,
                         ::testing::Values("jis0208", "euc-kr", "big5", "gb18030"),
                         [](const auto& i) {
                           std::string s = i.param;
                           // GoogleTest allows no hyphen in a parameter name, so "euc-kr" becomes
                           // "euc_kr".
                           for (char& c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

TEST(index_table_names, are_not_encodings_a_user_can_name) {
  errno = 0;
  EXPECT_EQ(qel_iconv_open("utf-8", "_index-jis0208"), reinterpret_cast<qel_iconv_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
