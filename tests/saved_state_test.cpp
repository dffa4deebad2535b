// SPDX-License-Identifier: MIT
// qel_iconv_get_state and qel_iconv_set_state: a source's state taken at any point of a text
// and set in another converter from the same source reads the rest of the text as the first
// converter reads it, shifts, runs and byte order included.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct converter {
  explicit converter(const char* from) : cd(qel_iconv_open("utf-8", from)) {
    EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from;
  }
  ~converter() { qel_iconv_close(cd); }
  // Converts what of `in` it can (an incomplete end is left unread, counted in *unread); the
  // UTF-8 written.
  std::string run(const std::string& in, size_t* unread = nullptr) {
    std::string buf(4 * in.size() + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    qel_iconv(cd, &ip, &il, &op, &ol);
    if (unread) *unread = il;
    return buf.substr(0, buf.size() - ol);
  }
  qel_iconv_t cd;
};

struct sample {
  const char* module;
  std::string text;
};

// Texts whose every cut lies somewhere in a shift, a designation, a run or after a mark.
const sample samples[] = {
    {"unicode-1-1-utf-7", "a+AOkgrA-b+2D3eAA-c+AOk."},
    {"utf-7-imap", "a&AOkgrA-b&2D3eAA-c"},
    {"iso-2022-cn",
     "a\x1b$)A\x0eVPND\x0f"
     "b\x1b$*H\x1bN!!c\n\x1b$)G\x0e!!\x0f"},
    {"iso-2022-jp", "a\x1b$BF|K\\\x1b(Jx\\y\x1b(I12\x1b(Bz"},
    {"utf-16", std::string("\xff\xfe"
                           "a\0b\0",
                           6)},
    {"utf-32", std::string("\0\0\xfe\xff\0\0\0a\0\0\0b", 12)},
    {"iso-10646-ucs-2", std::string("\xff\xfe"
                                    "a\0b\0",
                                    6)},
};

TEST(saved_state, restores_the_reading_at_every_cut) {
  for (const sample& s : samples) {
    const std::string all = converter(s.module).run(s.text);
    for (size_t cut = 0; cut <= s.text.size(); ++cut) {
      converter first(s.module);
      size_t unread = 0;
      const std::string before = first.run(s.text.substr(0, cut), &unread);
      char state[QEL_ICONV_STATE_MAX];
      const size_t n = qel_iconv_get_state(first.cd, state, sizeof state);
      ASSERT_NE(n, size_t(-1)) << s.module;
      ASSERT_GT(n, 0u) << s.module;
      converter second(s.module);
      ASSERT_EQ(qel_iconv_set_state(second.cd, state, n), 0) << s.module;
      EXPECT_EQ(before + second.run(s.text.substr(cut - unread)), all)
          << s.module << " cut at " << cut;
    }
  }
}

TEST(saved_state, stateless_sources_and_bad_calls) {
  converter latin("iso-8859-1");
  char state[QEL_ICONV_STATE_MAX];
  EXPECT_EQ(qel_iconv_get_state(latin.cd, state, sizeof state), 0u);
  EXPECT_EQ(qel_iconv_set_state(latin.cd, nullptr, 0), 0);
  converter cn("iso-2022-cn");
  const size_t n = qel_iconv_get_state(cn.cd, state, sizeof state);
  ASSERT_GT(n, 0u);
  errno = 0;
  EXPECT_EQ(qel_iconv_get_state(cn.cd, state, n - 1), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(qel_iconv_set_state(cn.cd, state, n + 1), EINVAL);
  EXPECT_EQ(qel_iconv_set_state(reinterpret_cast<qel_iconv_t>(-1), state, n), EINVAL);
  errno = 0;
  EXPECT_EQ(qel_iconv_get_state(nullptr, state, sizeof state), size_t(-1));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

// Only states the library handed out are written into a decoder: the engines index tables
// with what a state holds.
TEST(saved_state, refuses_bytes_it_did_not_hand_out) {
  converter cn("iso-2022-cn");
  cn.run("a\x1b$)A\x0e");
  char state[QEL_ICONV_STATE_MAX];
  const size_t n = qel_iconv_get_state(cn.cd, state, sizeof state);
  ASSERT_GT(n, 0u);
  converter target("iso-2022-cn");
  for (size_t i = 0; i < n; ++i) {
    char changed[QEL_ICONV_STATE_MAX];
    std::memcpy(changed, state, n);
    changed[i] ^= 0x40;
    EXPECT_EQ(qel_iconv_set_state(target.cd, changed, n), EINVAL) << "byte " << i;
  }
  // The same bytes are no state of another module with a state of that length.
  converter jp("iso-2022-jp");
  char other[QEL_ICONV_STATE_MAX];
  if (qel_iconv_get_state(jp.cd, other, sizeof other) == n)
    EXPECT_EQ(qel_iconv_set_state(jp.cd, state, n), EINVAL);
  EXPECT_EQ(qel_iconv_set_state(target.cd, state, n), 0);
  EXPECT_EQ(target.run("VP\x0f"), converter("iso-2022-cn").run("a\x1b$)A\x0eVP\x0f").substr(1));
}
