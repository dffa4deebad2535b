// SPDX-License-Identifier: MIT
// A module author's program includes qeliconv.h before module.h (the other order is the
// rest of the tree's): ces_instance pointers pass to the per-character API all the same.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>
// After qeliconv.h on purpose.
#include <qeliconv/module.h>

namespace {

TEST(header, module_h_after_qeliconv_h) {
  ces_instance* ces = nullptr;
  ASSERT_EQ(qel_iconv_ces_open("iso-8859-1", &ces), 0);
  const unsigned char in[] = {0xE9}, *p = in;
  uint32_t left = 1;
  EXPECT_EQ(qel_iconv_ces_decode(ces, &p, &left), 0xE9u);
  EXPECT_EQ(UCS_BAD_CHAR, QEL_UCS_BAD_CHAR);
  EXPECT_EQ(UCS_NO_CHAR, QEL_UCS_NO_CHAR);
  EXPECT_NE(ces->module, nullptr);  // the record's own fields, through module.h
  qel_iconv_ces_close(ces);
}

}  // namespace
