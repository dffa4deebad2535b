// SPDX-License-Identifier: MIT
// qeliconv.h declares only qel_/QEL_ names: a program with names of its own that module.h
// uses compiles with it. (Whether it builds at all is the test; the run only checks it.)
#include <cstdint>

struct module_record {  // a program's own record, not a module's
  int kind;
};
struct ces_instance {
  const char* label;
};
#define UCS_BAD_CHAR "the program's own"
#define MODULE_KIND_CCS 7

#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

namespace {

TEST(header, declares_only_prefixed_names) {
  module_record own{MODULE_KIND_CCS};
  ces_instance mine{UCS_BAD_CHAR};
  EXPECT_EQ(own.kind, 7);
  EXPECT_STREQ(mine.label, "the program's own");
  qel_ces* ces = nullptr;
  ASSERT_EQ(qel_iconv_ces_open("utf-8", &ces), 0);
  const unsigned char bad[] = {0xFF}, *p = bad;
  uint32_t left = 1;
  EXPECT_EQ(qel_iconv_ces_decode(ces, &p, &left), QEL_UCS_BAD_CHAR);
  qel_iconv_ces_close(ces);
  EXPECT_EQ(qel_iconv_version(), static_cast<unsigned long>(QELICONV_VERSION));
  EXPECT_STREQ(qel_iconv_version_string(), QELICONV_VERSION_STRING);
}

}  // namespace
