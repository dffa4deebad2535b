// SPDX-License-Identifier: MIT
// The host: finding modules by name, refusing unsafe names, qel_iconv's iconv(3) semantics,
// reference-counted loading, and many threads at once.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs during static initialisation, before any test opens a converter. The last argument 1
// replaces a QELICONV_PATH already in the environment, and the tests assert path_set first, since
// their module names are to be found in these two directories.
const bool path_set =
    setenv("QELICONV_PATH", QEL_MODULE_DIR ":" QEL_BUILD_DIR "/test-modules", 1) == 0;

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

// err is 0 unless rc is size_t(-1). out holds just the bytes written, and in_used is how far the
// input pointer moved, also after an error.
struct result {
  size_t rc;
  int err;
  std::string out;
  size_t in_used;
};

// One qel_iconv call over `in` with `room` bytes of output.
result convert(qel_iconv_t cd, const std::string& in, size_t room) {
  std::string buf(room, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = room;
  errno = 0;
  size_t rc = qel_iconv(cd, &ip, &il, &op, &ol);
  int err = rc == size_t(-1) ? errno : 0;
  // Pointer and count have to move together on both sides: with room 16 and "caf" written, op has
  // moved 3 and ol is 13. The lengths returned below are taken from the counts alone, so they rest
  // on this.
  EXPECT_EQ(size_t(op - buf.data()) + ol, room);
  EXPECT_EQ(size_t(ip - in.data()) + il, in.size());
  return {rc, err, buf.substr(0, room - ol), in.size() - il};
}

TEST(names, match_case_insensitively_and_through_names_lists) {
  ASSERT_TRUE(path_set);
  for (const char* name : {"us-ascii", "US-ASCII", "Iso-8859-1", "TEST-14BIT"}) {
    qel_iconv_t cd = qel_iconv_open(name, "iso-8859-1");
    EXPECT_NE(cd, bad_cd) << name;
    if (cd != bad_cd) qel_iconv_close(cd);
  }
  std::vector<std::string> listed;
  // The lambda captures nothing, so that it converts to a plain function pointer; the vector
  // reaches it through arg.
  qel_iconv_list(
      [](const char* name, const char* const* aliases, void* arg) {
        auto* v = static_cast<std::vector<std::string>*>(arg);
        v->push_back(name);
        // The alias list ends at a null pointer, and a module without aliases still needs a list
        // holding that null, because it is read without a check.
        for (const char* const* a = aliases; *a; ++a) {
          // Every alias opens the module it is listed with.
          qel_iconv_t cd = qel_iconv_open(*a, "us-ascii");
          EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << *a;
          if (cd != reinterpret_cast<qel_iconv_t>(-1)) qel_iconv_close(cd);
        }
      },
      &listed);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "us-ascii"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "_direct_ccs"), listed.end());
  qel_iconv_release_modules();  // modules stay loaded after the last close
  // Zero also shows that no converter was left open above: a module still held by one is not
  // released and would be counted here.
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

TEST(names, unknown_and_unsafe_names_are_refused_before_any_file_is_touched) {
  ASSERT_TRUE(path_set);
  // ("" is the locale's set, as for iconv_open: tests/open_names_test.cpp.)
  const char* names[] = {"no-such-set", "x//BOGUS",   "../lib/qeliconv/us-ascii",
                         "/etc/passwd", "us-ascii/",  ".hidden",
                         "a b",         "us-ascii\n", "_direct_ccs",
                         "us-ascii.so", "x\x80"};
  for (const char* n : names) {
    // Cleared so that the EINVAL checked below comes from this open and not from the name before
    // it. The bad name is tried as target, then as source; errno is checked for the target.
    errno = 0;
    EXPECT_EQ(qel_iconv_open(n, "us-ascii"), bad_cd) << n;
    EXPECT_EQ(errno, EINVAL) << n;
    EXPECT_EQ(qel_iconv_open("us-ascii", n), bad_cd) << n;
  }
  std::string longname(300, 'a');
  EXPECT_EQ(qel_iconv_open(longname.c_str(), "us-ascii"), bad_cd);
  ces_instance* ces = nullptr;
  // The per-character API tells the two refusals apart, EINVAL for an unsafe name and ENOENT for
  // an unknown one, where qel_iconv_open gives EINVAL for both. The pointer stays null after
  // either.
  EXPECT_EQ(qel_iconv_ces_open("../us-ascii", &ces), EINVAL);
  EXPECT_EQ(qel_iconv_ces_open("no-such-set", &ces), ENOENT);
  EXPECT_EQ(ces, nullptr);
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

TEST(convert, iconv_semantics) {
  ASSERT_TRUE(path_set);
  qel_iconv_t cd = qel_iconv_open("us-ascii", "iso-8859-1");
  ASSERT_NE(cd, bad_cd);
  auto r = convert(cd, "caf\xe9!", 16);
  EXPECT_EQ(r.err, EILSEQ) << "a character the target lacks";
  EXPECT_EQ(r.out, "caf");
  EXPECT_EQ(r.in_used, 3u) << "input left at the character";
  // The same converter goes on after the EILSEQ with new text and no reset. Room 3 stops it after
  // "hel"; room 5 below is an exact fit and has to succeed without a spare byte.
  r = convert(cd, "hello", 3);
  EXPECT_EQ(r.err, E2BIG);
  EXPECT_EQ(r.out, "hel");
  r = convert(cd, "hello", 5);
  EXPECT_EQ(r.rc, 0u);
  EXPECT_EQ(r.out, "hello");
  EXPECT_EQ(qel_iconv_close(cd), 0);

  cd = qel_iconv_open("iso-8859-1", "us-ascii");
  r = convert(cd, "ab\x80z", 16);
  EXPECT_EQ(r.err, EILSEQ) << "invalid input";
  EXPECT_EQ(r.in_used, 2u);
  EXPECT_EQ(qel_iconv_close(cd), 0);

  cd = qel_iconv_open("test-14bit", "test-14bit");
  // "A" takes one of the two bytes of room, and the one left cannot hold 12 34. Both bytes of that
  // character stay unread, so a caller can go on from there with more room.
  r = convert(cd, "A\x12\x34", 2);
  EXPECT_EQ(r.err, E2BIG) << "a two-byte character is never split";
  EXPECT_EQ(r.out, "A");
  EXPECT_EQ(r.in_used, 1u);
  // The lone 12 is not consumed, so in_used is 1 of 2 and a caller can put that byte in front of
  // its next piece of text.
  r = convert(cd, "A\x12", 8);
  EXPECT_EQ(r.err, EINVAL) << "incomplete character at the end";
  EXPECT_EQ(r.in_used, 1u);
  EXPECT_EQ(r.out, "A");
  // Flush: nothing is open in a table set, so nothing is written.
  char buf[4];
  char* op = buf;
  size_t ol = sizeof buf;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(ol, sizeof buf);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(qel_iconv_close(cd), 0);
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

TEST(convert, skip_flags_drop_and_count) {
  ASSERT_TRUE(path_set);
  qel_iconv_t cd = qel_iconv_open("us-ascii", "test-14bit");
  ASSERT_NE(cd, bad_cd);
  // The literal is in pieces because a hex escape takes in as many hex digits as follow: "\x34A"
  // would be read as one escape, swallowing the letter. The text is seven bytes: A, 12 34, A, 12
  // 35, A.
  std::string in =
      "A\x12\x34"
      "A\x12\x35"
      "A";  // U+4E00 unmappable, 0x1235 invalid
  std::string out(16, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  qel_iconv_status st{};
  // Skipped characters do not show in the return value, which stays 0; they are counted in
  // st.skipped, here one unmapped and one invalid.
  EXPECT_EQ(
      qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED, &st),
      0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), "AAA");
  EXPECT_EQ(st.skipped, 2u);
  EXPECT_EQ(il, 0u);
  // The first call moved both pointers and counts, so all four are set again. Without the flags
  // the same text stops at 12 34, which decodes to U+4E00.
  ip = in.data();
  il = in.size();
  op = out.data();
  ol = out.size();
  EXPECT_EQ(qel_iconv_ex(cd, &ip, &il, &op, &ol, 0, &st), size_t(-1));
  EXPECT_EQ(st.ucs, 0x4E00u) << "the character the target lacks";
  qel_iconv_close(cd);
}

TEST(loading, modules_are_shared_kept_after_the_last_converter_and_released_on_request) {
  ASSERT_TRUE(path_set);
  // The count is for the whole process, so the exact numbers below hold only when it starts from
  // zero.
  qel_iconv_release_modules();  // what earlier tests of this process left loaded
  ASSERT_EQ(qel_iconv_loaded_modules(), 0u);
  qel_iconv_t a = qel_iconv_open("us-ascii", "iso-8859-1");
  size_t one = qel_iconv_loaded_modules();
  EXPECT_EQ(one, 4u) << "two tables, each with its table-driven scheme";
  // The same two sets the other way round, so b needs the same four modules and keeps them held
  // once a is closed.
  qel_iconv_t b = qel_iconv_open("iso-8859-1", "us-ascii");
  EXPECT_EQ(qel_iconv_loaded_modules(), one) << "loaded once however many converters";
  qel_iconv_close(a);
  EXPECT_EQ(qel_iconv_release_modules(), 0u) << "b holds all four";
  qel_iconv_close(b);
  EXPECT_EQ(qel_iconv_loaded_modules(), one) << "kept loaded after the last close";
  // The tables are free only once their presentations' unload events let them go.
  EXPECT_EQ(qel_iconv_release_modules(), 4u);
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
  EXPECT_EQ(qel_iconv_release_modules(), 0u) << "each released once";
  a = qel_iconv_open("us-ascii", "iso-8859-1");
  ASSERT_NE(a, bad_cd) << "loaded again after a release";
  EXPECT_EQ(qel_iconv_loaded_modules(), one);
  EXPECT_EQ(qel_iconv_close(a), 0);
  EXPECT_EQ(qel_iconv_release_modules(), 4u);
}

TEST(threads, many_threads_open_convert_and_close) {
  ASSERT_TRUE(path_set);
  const char* sets[] = {"us-ascii", "iso-8859-1", "test-14bit"};  // all hold "A"
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 16; ++t)
    pool.emplace_back([&, t] {
      // Seeded with the thread's number, so a thread picks the same sets on each run, though the
      // interleaving varies. from and to may be the same set.
      std::mt19937 rng(t);
      for (int round = 0; round < 200; ++round) {
        const char* from = sets[rng() % 3];
        const char* to = sets[rng() % 3];
        qel_iconv_t cd = qel_iconv_open(to, from);
        if (cd == bad_cd) {
          ++failures;
          continue;
        }
        std::string in = "AAAAAAAA";  // the same in every set here
        std::string out(64, '\0');
        char* ip = in.data();
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (qel_iconv(cd, &ip, &il, &op, &ol) != 0 || out.substr(0, 64 - ol) != in) ++failures;
        if (qel_iconv_close(cd) != 0) ++failures;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

// Modules released under converters opening them: each open finds its module loaded, or
// waits for the release and loads it again; none is released while held.
TEST(threads, open_and_close_while_the_unused_modules_are_released) {
  ASSERT_TRUE(path_set);
  const char* sets[] = {"us-ascii", "iso-8859-1", "test-14bit"};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<size_t> released{0};
  // Releases without pause until stop is set, which happens after the converting threads are
  // joined, so the releases overlap their opens and closes.
  std::thread releaser([&] {
    while (!stop) released += qel_iconv_release_modules();
  });
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // The sets change each round, so modules keep falling out of use. Threads 0, 3 and 6
        // convert a set to itself; thread 1 in round 2 goes from test-14bit to us-ascii.
        qel_iconv_t cd = qel_iconv_open(sets[(t + round) % 3], sets[round % 3]);
        if (cd == bad_cd) {
          ++failures;
          continue;
        }
        std::string in = "AAAA", out(16, '\0');
        char* ip = in.data();
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (qel_iconv(cd, &ip, &il, &op, &ol) != 0 || out.substr(0, 16 - ol) != in) ++failures;
        if (qel_iconv_close(cd) != 0) ++failures;
      }
    });
  for (auto& th : pool) th.join();
  // Set before the join, which would otherwise wait forever on the releaser's loop.
  stop = true;
  releaser.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(released.load(), 0u) << "some modules were released between opens";
  qel_iconv_release_modules();
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

// A pair's maps are built on its first open and shared: threads opening it all at once, first
// after a release, convert through the one set of maps, made once and whole.
TEST(threads, first_opens_of_a_pair_at_once_share_its_maps) {
  ASSERT_TRUE(path_set);
  struct pair_case {
    const char *from, *to, *in, *want;
  };
  // In the first row D0 9C is U+041C, which is ED in koi8-r; the last row takes that ED to BC, the
  // same letter in iso-8859-5.
  const pair_case cases[] = {
      {"utf-8", "koi8-r", "\xD0\x9C\xD0\xB8\xD1\x80 ok", "\xED\xC9\xD2 ok"},
      {"iso-8859-1", "utf-8", "K\xF6ln", "K\xC3\xB6ln"},
      {"koi8-r", "iso-8859-5", "\xED\xC9\xD2", "\xBC\xD8\xE0"},
  };
  for (int rep = 0; rep < 3; ++rep) {
    // Empties the process before each repetition, so that the opens below load the modules afresh
    // and do not find them left from the last one.
    qel_iconv_release_modules();
    ASSERT_EQ(qel_iconv_loaded_modules(), 0u);
    std::atomic<int> waiting{0}, failures{0};
    std::vector<std::thread> pool;
    constexpr int n = 12;
    for (int t = 0; t < n; ++t)
      pool.emplace_back([&, t] {
        const pair_case& c = cases[t % 3];
        // A starting gate: each thread counts itself in and yields until all twelve have arrived,
        // so the first opens fall close together, four threads to a pair. The count never goes
        // down, so no thread can miss the moment.
        ++waiting;
        while (waiting.load() < n) std::this_thread::yield();
        std::vector<qel_iconv_t> held;
        for (int round = 0; round < 20; ++round) {
          qel_iconv_t cd = qel_iconv_open(c.to, c.from);
          if (cd == bad_cd) {
            ++failures;
            continue;
          }
          if (convert(cd, c.in, 64).out != c.want) ++failures;
          // Odd rounds keep their converter, up to ten a thread, while even rounds close theirs at
          // once, so closing one must not disturb the others of its pair.
          if (round % 2)
            held.push_back(cd);  // converters of the pair open side by side
          else if (qel_iconv_close(cd) != 0)
            ++failures;
        }
        // Closed before the thread ends: one left open would hold its modules, and the zero count
        // asserted at the next repetition would fail.
        for (qel_iconv_t cd : held)
          if (qel_iconv_close(cd) != 0) ++failures;
      });
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0) << "round " << rep;
  }
  qel_iconv_release_modules();
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

}  // namespace
