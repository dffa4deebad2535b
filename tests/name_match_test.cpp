// SPDX-License-Identifier: MIT
// Names that are not exact: a spelling that differs in case, '-', '_' or '.' opens the one
// module it can mean; a name left out on purpose stays refused however it is spelt, with its
// reason and the module meant; a near miss names the closest modules. Through the library and
// the command; and `-l --verbose`, `-l` without a module folder.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/command_runner.hpp"

namespace {

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

// The module a name opens, by the family and title the index gives it; "" when refused.
std::string opens(const char* name) {
  qel_iconv_t cd = qel_iconv_open("utf-8", name);
  if (cd == bad_cd) return "";
  qel_iconv_close(cd);
  const char* title = nullptr;
  EXPECT_EQ(qel_iconv_describe(name, nullptr, &title), 0) << name;
  return title ? title : "?";
}

std::string title_of(const char* module) {
  const char* title = nullptr;
  return qel_iconv_describe(module, nullptr, &title) == 0 ? title : "";
}

TEST(name_match, a_spelling_that_leaves_one_module_opens_it) {
  const struct {
    const char *name, *module;
  } cases[] = {
      {"LATIN-1", "iso-8859-1"},
      {"CP-1252", "windows-1252"},
      {"windows1252", "windows-1252"},
      {"IBM-437", "cp437"},
      {"KOI8_R", "koi8-r"},
      {"MacRoman", "mac-roman"},
      {"UTF.8", "utf-8"},
      {"iso_8859.2", "iso-8859-2"},
      // The system's UTF16 and UTF32 read and write the byte order utf-16 and utf-32 do.
      {"utf16", "utf-16"},
      {"UTF_16", "utf-16"},
      {"UTF32", "utf-32"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(title_of(c.module), "") << c.module;
    EXPECT_EQ(opens(c.name), title_of(c.module)) << c.name;
  }
}

TEST(name_match, names_left_out_on_purpose_stay_refused_with_their_reason) {
  const struct {
    const char *name, *module;
  } cases[] = {{"UCS2", "iso-10646-ucs-2"}, {"ucs_2", "iso-10646-ucs-2"},
               {"EUCJP", "euc-jp"},         {"eucjp", "euc-jp"},
               {"mac", "macintosh"},        {"Mac-Cyrillic.", "mac-cyrillic"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(qel_iconv_open("utf-8", c.name), bad_cd);
    EXPECT_EQ(errno, EINVAL);
    const char* why = qel_iconv_open_reason();
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(std::string(why).rfind("left out on purpose: ", 0), 0u) << why;
    EXPECT_NE(std::string(why).find("; the module meant is " + std::string(c.module)),
              std::string::npos)
        << why;
  }
  EXPECT_EQ(opens("mac-cyrillic"), title_of("mac-cyrillic")) << "the module's own name";
}

TEST(name_match, a_near_miss_names_the_closest_and_a_far_one_nothing) {
  const struct {
    const char *name, *why;
  } cases[] = {{"koi8-q", "no such name; the closest are koi8-r, koi8-t, koi8-u"},
               {"iso8859-22", "no such name; the closest is iso-8859-2"},
               {"no-such-set", nullptr},
               {"x", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qel_iconv_open("utf-8", c.name), bad_cd);
    const char* why = qel_iconv_open_reason();
    if (!c.why)
      EXPECT_EQ(why, nullptr) << why;
    else
      EXPECT_STREQ(why, c.why);
  }
}

TEST(name_match, the_command_says_why_and_lists_details) {
  const std::string dir = qel::test::temp_folder("names");
  auto r = qel::test::run_in(dir, "printf a | qeliconv -f mac -t utf-8");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "qeliconv: unsupported character set: mac\n"
            "qeliconv: mac: left out on purpose: the system's MAC differs from macintosh and "
            "mac-roman (C6, F0); the module meant is macintosh\n");
  r = qel::test::run_in(dir, "printf '\\xf6' | qeliconv -f KOI8_R -t utf-8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xd0\x96");

  r = qel::test::run_in(dir, "qeliconv -l --verbose");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nkoi8-r (8-bit set): KOI8-R (RFC 1489); other names: csKOI8R"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nutf-8 (Unicode scheme): "), std::string::npos);
  EXPECT_NE(r.out.find("\niso-ir-93 (7-bit set): "), std::string::npos) << "what iso-ir-93 is";
  EXPECT_NE(r.out.find("\ncp273 (EBCDIC 8-bit set): "), std::string::npos) << "found by EBCDIC";

  r = qel::test::run_in(dir, "qeliconv -l", dir + "/nowhere");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qeliconv: cannot list the character sets: module folder " + dir +
                       "/nowhere cannot be read: No such file or directory\n");
  std::string rm = "rm -rf " + dir;
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
