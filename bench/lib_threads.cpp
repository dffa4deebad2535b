// SPDX-License-Identifier: MIT
// Per-thread efficiency of conversion: N threads each convert their own buffer with their own
// converter, all of one pair (sharing its modules and maps) or each of a pair of its own, for
// qel_iconv, glibc's iconv(3) and ICU in one run. A thread's rate among N, over the rate of
// one thread alone measured just before it, is its efficiency (1: nothing shared slows it):
//
//   build/bench/lib_threads [--threads N] [--rounds R] [--seconds S]
//
// Every thread opens its converter and allocates its buffers itself, so that nothing of the
// benchmark's own shares a cache line; a buffer of 256 KB stays in the core's own cache, so
// that memory bandwidth does not stand for sharing. Not part of the test suite.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers.hpp"

namespace {

using namespace bench;

constexpr size_t kInput = 256 * 1024;

// The names each library knows a set by.
struct Set {
  const char* names[3];
};
const Set kUtf8{{"utf-8", "UTF-8", "UTF-8"}};
const Set kSets[] = {
    {{"koi8-r", "KOI8-R", "KOI8-R"}},
    {{"koi8-u", "KOI8-U", "KOI8-U"}},
    {{"iso-8859-2", "ISO-8859-2", "ISO-8859-2"}},
    {{"iso-8859-5", "ISO-8859-5", "ISO-8859-5"}},
    {{"iso-8859-7", "ISO-8859-7", "ISO-8859-7"}},
    {{"iso-8859-9", "ISO-8859-9", "ISO-8859-9"}},
    {{"iso-8859-13", "ISO-8859-13", "ISO-8859-13"}},
    {{"iso-8859-15", "ISO-8859-15", "ISO-8859-15"}},
    {{"windows-1250", "WINDOWS-1250", "windows-1250"}},
    {{"windows-1251", "WINDOWS-1251", "windows-1251"}},
    {{"windows-1252", "WINDOWS-1252", "windows-1252"}},
    {{"windows-1253", "WINDOWS-1253", "windows-1253"}},
    {{"windows-1254", "WINDOWS-1254", "windows-1254"}},
    {{"windows-1255", "WINDOWS-1255", "windows-1255"}},
    {{"windows-1256", "WINDOWS-1256", "windows-1256"}},
    {{"windows-1257", "WINDOWS-1257", "windows-1257"}},
};

// Text in `set`: two thirds ASCII letters and spaces, a third the set's other bytes that every
// library reads (checked through glibc and qeliconv), from a fixed seed.
std::string text_in(const Set& set) {
  std::vector<unsigned char> high;
  for (int b = 0x80; b < 0x100; ++b) {
    char in = char(b), out[8];
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      void* h = kPeers[k].open(set.names[k], kUtf8.names[k]);
      ok = h && kPeers[k].convert(h, &in, 1, out, sizeof out) > 0;
      if (h) kPeers[k].close(h);
    }
    if (ok) high.push_back(static_cast<unsigned char>(b));
  }
  std::string t(kInput, ' ');
  unsigned seed = 12345;
  for (char& c : t) {
    seed = seed * 1103515245 + 12345;
    unsigned r = seed >> 8;
    if (r % 3 == 0 && !high.empty())
      c = char(high[(r / 3) % high.size()]);
    else if (r % 7 != 1)
      c = char('a' + (r / 3) % 26);
  }
  return t;
}

// The same text in UTF-8, by glibc.
std::string utf8_of(const std::string& t, const Set& set) {
  std::string out(t.size() * 4, '\0');
  void* h = kPeers[1].open(set.names[1], kUtf8.names[1]);
  long n = h ? kPeers[1].convert(h, t.data(), t.size(), out.data(), out.size()) : -1;
  if (h) kPeers[1].close(h);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// What thread i converts: its pair (by each library's names) and its input.
struct Job {
  const Set* from;
  const Set* to;
  const std::string* input;
};

// Bytes of input per second of each of `threads` threads converting for `seconds`, added up;
// 0 when a converter did not open or a conversion failed. `open_here`: this thread opens
// every converter, one after the other, before the threads start (as a program handing
// converters out to workers does), instead of each thread its own.
double run(const Peer& p, int threads, double seconds, const std::vector<Job>& jobs, int k,
           bool open_here) {
  std::vector<void*> opened(threads, nullptr);
  if (open_here)
    for (int i = 0; i < threads; ++i) {
      const Job& j = jobs[i % jobs.size()];
      opened[i] = p.open(j.from->names[k], j.to->names[k]);
    }
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false}, failed{false};
  std::vector<double> rate(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      const Job& j = jobs[i % jobs.size()];
      void* h = open_here ? opened[i] : p.open(j.from->names[k], j.to->names[k]);
      // Its own copy and its own output, allocated by this thread.
      std::unique_ptr<char[]> in(new char[j.input->size()]);
      std::memcpy(in.get(), j.input->data(), j.input->size());
      size_t room = j.input->size() * 4 + 64;
      std::unique_ptr<char[]> out(new char[room]);
      ++ready;
      while (!go) std::this_thread::yield();
      double t0 = now(), bytes = 0;
      while (!stop && h) {
        if (p.convert(h, in.get(), j.input->size(), out.get(), room) < 0) {
          failed = true;
          break;
        }
        bytes += double(j.input->size());
      }
      double t = now() - t0;
      rate[i] = t > 0 ? bytes / t : 0;
      if (h)
        p.close(h);
      else
        failed = true;
    });
  while (ready < threads) std::this_thread::yield();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : pool) t.join();
  if (failed) return 0;
  double sum = 0;
  for (double r : rate) sum += r;
  return sum;
}

struct Workload {
  const char* label;
  std::vector<Job> jobs;  // thread i takes jobs[i % size]
  bool open_here = false;
};

}  // namespace

int main(int argc, char** argv) {
  int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  int rounds = 5;
  double seconds = 0.3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = std::max(0.01, std::atof(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--threads N] [--rounds R] [--seconds S]\n", argv[0]);
      return 2;
    }
  }
  std::vector<std::string> texts, utf8;
  for (const Set& s : kSets) {
    texts.push_back(text_in(s));
    utf8.push_back(utf8_of(texts.back(), s));
  }
  std::vector<Workload> ws(4);
  ws[0] = {"koi8-r -> utf-8, one pair", {{&kSets[0], &kUtf8, &texts[0]}}};
  ws[1] = {"utf-8 -> koi8-r, one pair", {{&kUtf8, &kSets[0], &utf8[0]}}};
  ws[2] = {"koi8-r -> utf-8, one opener", {{&kSets[0], &kUtf8, &texts[0]}}, true};
  ws[3].label = "set -> utf-8, own pair";
  for (size_t i = 0; i < std::size(kSets); ++i)
    ws[3].jobs.push_back({&kSets[i], &kUtf8, &texts[i]});

  std::printf("%-28s %-9s %10s %10s %10s\n", "per-thread efficiency", "", "qeliconv", "iconv",
              "ICU");
  for (const Workload& w : ws) {
    std::vector<double> eff[3], one[3];
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < 3; ++k) {
        // The one-thread rate of each job the N threads run, just before them.
        double alone = 0;
        size_t jobs = std::min(w.jobs.size(), size_t(threads));
        for (size_t j = 0; j < jobs; ++j) {
          std::vector<Job> single{w.jobs[j]};
          alone += run(kPeers[k], 1, seconds / double(jobs), single, k, w.open_here);
        }
        alone /= double(jobs);
        double all = run(kPeers[k], threads, seconds, w.jobs, k, w.open_here);
        if (alone > 0 && all > 0) {
          eff[k].push_back(all / threads / alone);
          one[k].push_back(alone / 1e6);
        }
      }
    char label[16];
    std::snprintf(label, sizeof label, "%d threads", threads);
    std::printf("%-28s %-9s %10.3f %10.3f %10.3f\n", w.label, label, median(eff[0]), median(eff[1]),
                median(eff[2]));
    std::printf("%-28s %-9s %10.0f %10.0f %10.0f\n", "", "1 (MB/s)", median(one[0]), median(one[1]),
                median(one[2]));
    std::fflush(stdout);
  }
  std::printf(
      "Efficiency: a thread's rate among %d, each converting its own %zu KB with its own\n"
      "converter, over one thread's rate alone just before (1.000: nothing shared slows it);\n"
      "median of %d rounds of %.2f s. \"one opener\": one thread opens every converter before\n"
      "the threads start; \"own pair\": thread i converts the i-th of %zu sets.\n",
      threads, kInput / 1024, rounds, seconds, std::size(kSets));
}
