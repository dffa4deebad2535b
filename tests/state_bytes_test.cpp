// SPDX-License-Identifier: MIT
// Bytes that carry only state (a byte-order mark, the "-" closing a UTF-7 run, ISO 2022
// designations and shifts) through plain qel_iconv: consumed as they come, their effect kept,
// at the end of the input as the system iconv(3) does, and before a bad byte so that the
// error points at that byte and skipping it resumes with the state they set.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"

namespace {

using scheme_replay::show;

struct call_result {
  size_t rc;
  int err;
  size_t consumed;
  std::string out;
};

call_result once(qel_iconv_t cd, const std::string& in) {
  std::string buf(256, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  errno = 0;
  const size_t rc = qel_iconv(cd, &ip, &il, &op, &ol);
  return {rc, rc == size_t(-1) ? errno : 0, in.size() - il, buf.substr(0, buf.size() - ol)};
}

struct opened {
  explicit opened(const char* to, const char* from) : cd(qel_iconv_open(to, from)) {
    EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from << " to " << to;
  }
  ~opened() { qel_iconv_close(cd); }
  qel_iconv_t cd;
};

// A complete text whose last bytes carry only state is taken whole by one plain call; the
// state it leaves is the one the next call goes on from.
TEST(state_bytes, ending_a_text_are_consumed_by_plain_qel_iconv) {
  struct row {
    const char* from;
    std::string first, second;  // two calls on one converter
    std::string out;            // UTF-8 written by both
  } rows[] = {
      {"utf-7", "+IKw-", "-", "\xE2\x82\xAC-"},  // the "-" closed the run: the next is itself
      {"utf-7", "A+AOk-", "A",
       "A\xC3\xA9"
       "A"},
      {"iso-2022-cn", "A\x1B$)A\x0E", "VP\x0F", "A\xE4\xB8\xAD"},  // designation and SO kept
      {"iso-2022-cn", "\x1B$)A\x0EVP\x0F", "VP", "\xE4\xB8\xADVP"},
      {"utf-16", "\xFE\xFF", std::string("\0A", 2), "A"},  // the mark's order is kept
      {"iso-10646-ucs-2", "\xFF\xFE", std::string("A\0\xFF\xFE", 4), "A\xEF\xBB\xBF"},
      {"iso-10646-ucs-4", std::string("\0\0\xFE\xFF", 4), std::string("\0\0\0A", 4), "A"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " " + show(r.first) + " then " + show(r.second));
    opened c("utf-8", r.from);
    call_result a = once(c.cd, r.first);
    EXPECT_EQ(a.rc, 0u) << "errno " << a.err;
    EXPECT_EQ(a.consumed, r.first.size());
    call_result b = once(c.cd, r.second);
    EXPECT_EQ(b.rc, 0u) << "errno " << b.err;
    EXPECT_EQ(show(a.out + b.out), show(r.out));
  }
  // What is truly incomplete still is.
  for (auto [from, in] : {std::pair{"iso-10646-ucs-2", std::string("\xFE")},
                          {"utf-7", std::string("+AO")},
                          {"iso-2022-cn", std::string("A\x1B$)")}}) {
    opened c("utf-8", from);
    call_result a = once(c.cd, in);
    EXPECT_EQ(a.err, EINVAL) << from;
  }
}

// An invalid byte after complete state-only bytes: the error points at the byte, and the
// usual "skip the bad unit and go on" loop gives the rest with the state those bytes set.
TEST(state_bytes, before_a_bad_byte_are_consumed_and_the_error_points_at_it) {
  struct row {
    const char* from;
    std::string in;
    size_t bad_at, skip;
    std::string before, after;  // UTF-8 written up to the error, and after skipping the byte
  } rows[] = {
      {"iso-2022-cn", "ab\x1B$)A\x0E\xFFVP\x0F!", 7, 1, "ab", "\xE4\xB8\xAD!"},
      {"iso-2022-cn", "a\x0E\x1B$)A\x0F\x0E\xFF", 1, 1, "a", ""},  // SO before a designation
      {"utf-7",
       "+AGE-\x80"
       "a",
       5, 1, "a", "a"},
      {"utf-7", "+AGE-+AG-x", 5, 1, "a", "AG-x"},  // "+" and a bad group are one error
      {"utf-16",
       std::string("\xFF\xFE\x00\xDC"
                   "A\0",
                   6),
       2, 2, "", "A"},
      {"iso-10646-ucs-2",
       std::string("\xFF\xFE\xFF\xFF"
                   "A\0",
                   6),
       2, 2, "", "A"},
      {"iso-10646-ucs-4", std::string("\0\0\xFE\xFF\0\0\xFF\xFE\0\0\0A", 12), 4, 4, "", "A"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " " + show(r.in));
    opened c("utf-8", r.from);
    call_result a = once(c.cd, r.in);
    EXPECT_EQ(a.err, EILSEQ);
    EXPECT_EQ(a.consumed, r.bad_at);
    EXPECT_EQ(show(a.out), show(r.before));
    std::string rest = r.in.substr(a.consumed + r.skip);
    call_result b = once(c.cd, rest);
    if (r.after.empty()) continue;
    EXPECT_EQ(show(b.out), show(r.after)) << "errno " << b.err;
  }
}

}  // namespace
