// SPDX-License-Identifier: MIT
// Many threads opening, converting and closing random pairs of sets at once, some converters
// closed by another thread than the one that opened them: every result must equal that of
// the same job run alone, and at the end no module may stay loaded.
#include <gtest/gtest.h>
#include <qeliconv/qeliconv.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const qel_iconv_t bad_cd = reinterpret_cast<qel_iconv_t>(-1);

constexpr int threads = 8;
constexpr int rounds = 50;  // jobs per thread

struct job {
  std::string from, to, input;
  size_t room;  // output buffer per call, so that E2BIG comes often
};

struct result {
  bool opened = false;
  std::string out;
  size_t skipped = 0;
  int err = 0;  // the last call's errno, 0 for none
  bool operator==(const result&) const = default;
};

std::vector<std::string> all_sets() {
  std::vector<std::string> names;
  qel_iconv_list([](const char* name, const char* const*,
                    void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(name); },
                 &names);
  return names;
}

// Mostly ASCII letters, so that most pairs convert a good part; the rest any byte.
std::string random_input(std::mt19937& rng) {
  std::string s(200 + rng() % 1800, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 4 ? 'A' + rng() % 26 : rng() % 256);
  return s;
}

// Converts the whole input, dropping what cannot be converted, `room` bytes at a time.
void convert(qel_iconv_t cd, const job& j, result& r) {
  std::string buf(j.room, '\0');
  char* ip = const_cast<char*>(j.input.data());
  size_t il = j.input.size();
  qel_iconv_status st{};
  for (int guard = 0; guard < 1 << 16; ++guard) {
    char* op = buf.data();
    size_t ol = buf.size();
    size_t rc = qel_iconv_ex(cd, il ? &ip : nullptr, &il, &op, &ol,
                             QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED, &st);
    r.err = rc == size_t(-1) ? errno : 0;
    r.out.append(buf.data(), buf.size() - ol);
    if (r.err != E2BIG && il == 0) {
      if (ip == nullptr) break;  // flushed
      ip = nullptr;              // next call flushes
    } else if (r.err != E2BIG) {
      break;  // EINVAL: a cut character at the end
    }
  }
  r.skipped = st.skipped;
}

class handoff {
 public:
  void put(qel_iconv_t cd) {
    std::lock_guard<std::mutex> lock(mu_);
    open_.push_back(cd);
  }
  // Closes one converter another thread left here; false if it failed.
  bool close_one() {
    qel_iconv_t cd = bad_cd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (open_.empty()) return true;
      cd = open_.back();
      open_.pop_back();
    }
    return qel_iconv_close(cd) == 0;
  }
  bool close_all() {
    bool ok = true;
    while (!empty()) ok = close_one() && ok;
    return ok;
  }
  bool empty() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_.empty();
  }

 private:
  std::mutex mu_;
  std::vector<qel_iconv_t> open_;
};

// Runs job `i`; odd jobs leave their converter to whichever thread comes next.
bool run(const job& j, size_t i, result& r, handoff& h) {
  bool ok = h.close_one();
  qel_iconv_t cd = qel_iconv_open(j.to.c_str(), j.from.c_str());
  r.opened = cd != bad_cd;
  if (!r.opened) return ok;
  convert(cd, j, r);
  if (i % 2)
    h.put(cd);
  else
    ok = qel_iconv_close(cd) == 0 && ok;
  return ok;
}

TEST(stress, threads_give_the_results_of_a_single_thread_and_unload_everything) {
  const std::vector<std::string> sets = all_sets();
  ASSERT_GT(sets.size(), 10u);
  std::mt19937 rng(2024);
  std::vector<job> jobs(threads * rounds);
  for (job& j : jobs) {
    j.from = sets[rng() % sets.size()];
    j.to = sets[rng() % sets.size()];
    j.input = random_input(rng);
    j.room = 16 + rng() % 200;
  }

  handoff h;
  std::vector<result> alone(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) ASSERT_TRUE(run(jobs[i], i, alone[i], h)) << i;
  ASSERT_TRUE(h.close_all());
  qel_iconv_release_modules();  // modules stay loaded after the last close
  ASSERT_EQ(qel_iconv_loaded_modules(), 0u);
  size_t opened = 0;
  for (const result& r : alone) opened += r.opened;
  EXPECT_EQ(opened, jobs.size()) << "every listed set opens";

  std::vector<result> together(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();)
        if (!run(jobs[i], i, together[i], h)) ++failures;
    });
  for (auto& th : pool) th.join();
  EXPECT_TRUE(h.close_all());
  EXPECT_EQ(failures.load(), 0) << "qel_iconv_close failed";
  for (size_t i = 0; i < jobs.size(); ++i)
    EXPECT_TRUE(together[i] == alone[i])
        << "job " << i << " (" << jobs[i].from << " to " << jobs[i].to << "): opened "
        << together[i].opened << " " << alone[i].opened << ", errno " << together[i].err << " "
        << alone[i].err << ", skipped " << together[i].skipped << " " << alone[i].skipped
        << ", output bytes " << together[i].out.size() << " " << alone[i].out.size();
  qel_iconv_release_modules();  // modules stay loaded after the last close
  EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
}

}  // namespace
