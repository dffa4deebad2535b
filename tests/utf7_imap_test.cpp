// SPDX-License-Identifier: MIT
// utf-7-imap: RFC 3501's modified UTF-7, written as the system iconv writes it and read
// strictly.
#include "support/damaged_peers.hpp"
#include "support/replacing.hpp"
#include "support/scheme_replay.hpp"
#include "support/system_iconv.hpp"
#include "support/web_oracles.hpp"

namespace {

using namespace scheme_replay;
constexpr const char* imap = "utf-7-imap";

TEST(Utf7Imap, Facts) { expect_facts(imap, {"utf-7-imap"}, 7, 0); }

TEST(Utf7Imap, Encode) {
  replay_encode(imap,
                {put('a', "a"), put(0xE9, "&AO"), put(0xE9, "kA6"), put('x', "Q-x"), flush()});
  replay_encode(imap, {put('&', "&-"), put(0xE9, "&AO"), put('&', "k-&-"), flush()});
  // Every run is closed, at the end of a text too; "," is the 64th digit.
  replay_encode(imap, {put(0xE9, "&AO"), flush("k-"), put(0xFFFD, "&,,"), flush("0-")});
  replay_encode(imap, {put(0x3F, "?"), put(0xFFFD, "&,,"), flush("0-")});
  replay_encode(imap, {put(0x1F600, "&2D3eA"), flush("A-")});
  replay_encode(imap, {put('\t', "&AA"), put(0x7F, "kAf"), flush("w-")});
  replay_encode(imap, {reject(0xD800), reject(0xFFFE), reject(0x110000), flush()});
}

TEST(Utf7Imap, Decode) {
  const uint32_t st = UCS_STATE_ONLY, bad = UCS_BAD_CHAR, more = UCS_NO_CHAR;
  struct row {
    bytes in;
    std::vector<step> steps;
  };
  const row rows[] = {
      {"a&-b", {{'a', 1}, {'&', 2}, {'b', 1}}},
      {"&AOkA6Q-x", {{0xE9, 4}, {0xE9, 3}, {st, 1}, {'x', 1}}},
      {"&2D3eAA-", {{0x1F600, 7}, {st, 1}}},
      {"&,,0-", {{0xFFFD, 4}, {st, 1}}},
      // A run's last character waits for the byte after it: a text may not end in a run.
      {"&AOk", {{more, 0}}},
      {"&AOkA6Q", {{0xE9, 4}, {more, 0}}},
      {"&", {{more, 0}}},
      // Strict: printable ASCII in a run, leftover bits, "/" as a digit, raw controls and
      // 8-bit bytes, "&" opening nothing, a run ended by anything but "-".
      {"&AEE-", {{bad, 4}, {st, 1}}},
      {"&AOl-", {{0xE9, 4}, {bad, 1}}},  // the "-" is the error: the bits end there
      {"&AOkA6R-", {{0xE9, 4}, {0xE9, 3}, {bad, 1}}},
      // A group cut short is one error with the byte after it; what follows is text.
      {"&AOkA-", {{0xE9, 4}, {bad, 2}}},
      {"&IKwgr.bcd", {{0x20AC, 4}, {bad, 3}, {'b', 1}, {'c', 1}, {'d', 1}}},
      {"&AOk,-x", {{0xE9, 4}, {bad, 2}, {'x', 1}}},
      {"&//0-", {{bad, 1}, {'/', 1}, {'/', 1}, {'0', 1}, {'-', 1}}},
      {"a\tb\x80", {{'a', 1}, {bad, 1}, {'b', 1}, {bad, 1}}},
      {"&!", {{bad, 1}, {'!', 1}}},
      {"&AOk!x", {{0xE9, 4}, {bad, 1}, {'x', 1}}},
      {"&2D3-", {{bad, 4}, {bad, 1}}},  // a lone surrogate, then bits that are not zero
      {"&3gA-", {{bad, 4}, {st, 1}}},
      {"&//8-", {{bad, 1}, {'/', 1}, {'/', 1}, {'8', 1}, {'-', 1}}},
      {"&,,8-", {{bad, 4}, {st, 1}}},
      // No null shift: a run may not open right after the "-" closing one. The "&" is the
      // error and the run is read on; "&-" and anything else between two runs is text.
      {"&AOk-&AOk-", {{0xE9, 4}, {st, 1}, {bad, 1}, {0xE9, 3}, {st, 1}}},
      {"&AOk-&AOk-&AOk-",
       {{0xE9, 4}, {st, 1}, {bad, 1}, {0xE9, 3}, {st, 1}, {bad, 1}, {0xE9, 3}, {st, 1}}},
      {"&AOkA-&AOk-", {{0xE9, 4}, {bad, 2}, {bad, 1}, {0xE9, 3}, {st, 1}}},
      {"&AOk-&-&AOk-", {{0xE9, 4}, {st, 1}, {'&', 2}, {0xE9, 4}, {st, 1}}},
      {"&AOk--&AOk-", {{0xE9, 4}, {st, 1}, {'-', 1}, {0xE9, 4}, {st, 1}}},
      {"&AOk-&", {{0xE9, 4}, {st, 1}, {more, 0}}},
  };
  for (const row& r : rows) replay_decode(imap, r.in, r.steps);
}

// Damaged and forbidden names read with U+FFFD for each error ("#" below), beside ICU's
// uconv (IMAP-mailbox-name, --callback substitute) and the system iconv -c (UTF-7-IMAP),
// which drops them; an oracle's text is given where it differs (null: as ours; for the system
// iconv, ours without the replacements). A damaged run ends as in UTF-7, and both read the
// rest as we do. Both accept the null shifts RFC 3501 forbids; the system iconv also accepts
// printable ASCII written in a run, and ICU reads the "-" after such a run as text.
TEST(Utf7Imap, DamagedNamesReadAsThePeersReadThem) {
  constexpr auto marked = &qel::test::marked_replacements;
  struct row {
    const char* in;
    const char* ours;
    const char* icu;
    const char* glibc;  // "<refused>": it reports an error
  };
  const row rows[] = {
      {"&AOk-&AOk-", "\xC3\xA9#\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
      {"&Jjo-&ZeVnLIqe-", "\xE2\x98\xBA#\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "\xE2\x98\xBA\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "\xE2\x98\xBA\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"&AOk-&-", "\xC3\xA9&", nullptr, nullptr},
      {"&AOk-a&AOk-",
       "\xC3\xA9"
       "a\xC3\xA9",
       nullptr, nullptr},
      {"&AGE-", "#", "#-", "a"},
      {"&ACY-", "#", "#-", "&"},
      {"&AOkAYQ-", "\xC3\xA9#", "\xC3\xA9#-",
       "\xC3\xA9"
       "a"},
      {"&AOn-x", "\xC3\xA9#x", nullptr, nullptr},
      {"&IKwgr-bcd", "\xE2\x82\xAC#bcd", nullptr, nullptr},
      {"&IKwgr.bcd", "\xE2\x82\xAC#bcd", nullptr, nullptr},
      {"&AOk.x", "\xC3\xA9#x", nullptr, nullptr},
      {"&AOk,-", "\xC3\xA9#", nullptr, nullptr},
      {"&2D3-x", "##x", nullptr, nullptr},
      {"&3gA-x", "#x", nullptr, nullptr},
      {"&AOk\x80x", "\xC3\xA9#x", nullptr, nullptr},
      {"a&", "a#", nullptr, "<refused>"},
      {"&2D3eAA-x", "\xF0\x9F\x98\x80x", nullptr, nullptr},
  };
  const bool icu = web_oracles::have("uconv"), glibc = web_oracles::have("iconv");
  for (const row& r : rows) {
    SCOPED_TRACE(show(r.in));
    const std::string in = r.in, ours = marked(r.ours);
    EXPECT_EQ(show(qel::test::convert_replacing("utf-8", imap, in)), show(ours));
    if (icu) qel::test::expect_as_uconv("IMAP-mailbox-name", in, r.ours, r.icu);
    if (glibc) qel::test::expect_as_iconv_c("UTF-7-IMAP", in, r.ours, r.glibc);
  }
  if (!icu && !glibc) GTEST_SKIP() << "neither uconv nor iconv is here";
}

// Read back by the strict decoder, so that a null shift or a needless run written would show.
TEST(Utf7Imap, RandomTextRoundTrips) {
  text t =
      random_bmp_text(3501, 400, [](uint32_t u) { return u < 0x80 || u == 0xE9 || u > 0x4E00; });
  for (size_t i = 0; i < t.size(); i += 9) t[i] = 0x10000 + uint32_t(i * 331 % 0x100000);
  round_trip(imap, t);
  iconv_round_trip(imap, t);
}

// The system iconv reads what we write, and we read what it writes, to the same text.
TEST(Utf7Imap, AgreesWithTheSystem) {
  const std::vector<bytes> texts = {"INBOX",
                                    "caf\xC3\xA9",
                                    "a&b",
                                    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/x",
                                    "~peter/mail",
                                    "\xF0\x9F\x98\x80&&",
                                    "a\tb",
                                    "\xC3\xA9"
                                    "a\xC3\xA9\x7F"};
  int checked = 0;
  for (const bytes& t : texts) {
    SCOPED_TRACE(show(t));
    const bytes ours = convert(imap, "utf-8", t);
    auto r = system_iconv::convert("iconv", "UTF-7-IMAP", "UTF-8", ours);
    if (!r.ran) continue;
    ++checked;
    EXPECT_TRUE(r.ok) << ours;
    EXPECT_EQ(show(r.out), show(t)) << ours;
    auto theirs = system_iconv::convert("iconv", "UTF-8", "UTF-7-IMAP", t);
    EXPECT_EQ(theirs.out, ours);
    EXPECT_EQ(show(convert("utf-8", imap, theirs.out)), show(t));
  }
  if (checked == 0) GTEST_SKIP() << "the system iconv has no UTF-7-IMAP";
}

}  // namespace
