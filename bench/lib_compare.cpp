// SPDX-License-Identifier: MIT
// The library against its peers in one run: qel_iconv, glibc's iconv(3) and ICU's
// ucnv_convertEx on the same in-memory buffers, in alternation, so that a busy machine slows
// all three alike. Reads the workloads that bench/compare.py writes (one tab-separated line
// each: name, input file, our from/to, iconv's from/to, ICU's from/to, bytes of mark we add):
//
//   python3 bench/compare.py --prepare --size 10 | build/bench/lib_compare [--rounds N]
//                                                                           [--no-open]
//
// Prints, per workload, the median MB/s of input of each and the median of the per-round
// ratios of ours to the faster peer; then the open costs (first open in a fresh process, open
// and close with another converter of the pair held, open and close after the last close, and
// tiny strings each with their own open/convert/close) as microseconds and ratios; 100,000
// tiny strings as milliseconds; open/close storms on one thread and on every core, one pair
// for all or a pair per thread, as opens per second; and the command on a 10-byte input
// against iconv(1), fork and exec included. Ratios are speeds: above 1, qeliconv is ahead.
// Not part of the test suite.
#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers.hpp"

namespace {

using namespace bench;

struct Workload {
  std::string name, file, names[3][2];
  size_t mark = 0;
};

// Speed of ours over the faster peer from the three times of one round (0 where a peer
// failed).
double ratio(const double t[3]) {
  double best = 0;
  for (int k = 1; k < 3; ++k)
    if (t[k] > 0 && (best == 0 || t[k] < best)) best = t[k];
  return t[0] > 0 && best > 0 ? best / t[0] : 0;
}

void throughput(const std::vector<Workload>& ws, int rounds) {
  std::printf("%-22s %9s %9s %9s %6s  check\n", "workload", "qeliconv", "iconv", "ICU", "ratio");
  for (const Workload& w : ws) {
    std::ifstream f(w.file, std::ios::binary);
    std::string in((std::istreambuf_iterator<char>(f)), {});
    if (in.empty()) {
      std::printf("%-22s cannot read %s\n", w.name.c_str(), w.file.c_str());
      continue;
    }
    size_t room = in.size() * 4 + 64;
    std::vector<std::vector<char>> out(3, std::vector<char>(room));
    void* h[3];
    long len[3];
    for (int k = 0; k < 3; ++k) {
      h[k] = kPeers[k].open(w.names[k][0].c_str(), w.names[k][1].c_str());
      len[k] = h[k] ? kPeers[k].convert(h[k], in.data(), in.size(), out[k].data(), room) : -1;
    }
    std::vector<double> rates[3], ratios;
    for (int r = 0; r < rounds; ++r) {
      double t[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        if (len[k] < 0) continue;
        double t0 = now();
        kPeers[k].convert(h[k], in.data(), in.size(), out[k].data(), room);
        t[k] = now() - t0;
        rates[k].push_back(in.size() / 1e6 / t[k]);
      }
      ratios.push_back(ratio(t));
    }
    std::string check;
    for (int k = 1; k < 3; ++k) {
      check += std::string(k > 1 ? ", " : "") + kPeers[k].name + ": ";
      if (len[k] < 0 || len[0] < 0)
        check += "n/a";
      else if (size_t(len[0]) >= w.mark && size_t(len[0]) - w.mark == size_t(len[k]) &&
               std::memcmp(out[0].data() + w.mark, out[k].data(), len[k]) == 0)
        check += "same";
      else
        check += "differs";
    }
    std::printf("%-22s %9.0f %9.0f %9.0f %6.2f  %s\n", w.name.c_str(), median(rates[0]),
                median(rates[1]), median(rates[2]), median(ratios), check.c_str());
    std::fflush(stdout);
    for (int k = 0; k < 3; ++k)
      if (h[k]) kPeers[k].close(h[k]);
  }
  std::printf(
      "MB/s of input, median of %d rounds; ratio: median of the rounds' ratios of\n"
      "qeliconv's speed to the faster peer's.\n\n",
      rounds);
}

// A pair named as each library names it, and a short string in its source set.
struct OpenPair {
  const char* label;
  const char* names[3][2];
  const char* tiny_utf8;  // written in the source set at start
};
const OpenPair kPairs[] = {
    {"utf-8 -> koi8-r",
     {{"utf-8", "koi8-r"}, {"UTF-8", "KOI8-R"}, {"UTF-8", "KOI8-R"}},
     "Привет, мир!"},
    {"euc-jp -> utf-8",
     {{"euc-jp", "utf-8"}, {"EUC-JP", "UTF-8"}, {"EUC-JP", "UTF-8"}},
     "日本語のテキスト"},
    {"latin1 -> utf-8",
     {{"latin1", "utf-8"}, {"LATIN1", "UTF-8"}, {"latin1", "UTF-8"}},
     "Grüße aus Köln, ça va"},
    {"utf-8 -> utf-7",
     {{"utf-8", "utf-7"}, {"UTF-8", "UTF-7"}, {"UTF-8", "UTF-7"}},
     "naïve café text"},
};

// Microseconds of one open in a process that has opened nothing: each sample in a child of
// its own, forked before this process opens anything.
double first_open(const Peer& p, const char* from, const char* to) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    double t0 = now();
    void* h = p.open(from, to);
    double t = h ? (now() - t0) * 1e6 : -1;
    if (write(fd[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  double t = -1;
  if (read(fd[0], &t, sizeof t) != sizeof t) t = -1;
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  return t;
}

// Milliseconds for 100,000 calls of `op`, scaled from the first 2 s where they take longer.
template <class F>
double hundred_thousand(F op) {
  double t0 = now();
  long n = 0;
  for (; n < 100000; ++n) {
    op();
    if ((n & 63) == 0 && now() - t0 > 2) break;
  }
  return (now() - t0) / double(n) * 1e5 * 1e3;
}

// Microseconds per call of `op`, run in batches until a batch takes 20 ms.
template <class F>
double per_call(F op) {
  for (long n = 1;; n *= 4) {
    double t0 = now();
    for (long i = 0; i < n; ++i) op();
    double t = now() - t0;
    if (t > 0.02 || n > (1L << 26)) return t / n * 1e6;
  }
}

void print_row(const char* what, const char* label, const std::vector<double> us[3]) {
  double t[3];
  for (int k = 0; k < 3; ++k) t[k] = median(us[k]);
  std::printf("%-20s %-17s %10.2f %10.2f %10.2f %8.3f\n", what, label, t[0], t[1], t[2], ratio(t));
}

void open_costs(int rounds) {
  std::printf("%-20s %-17s %10s %10s %10s %8s\n", "open cost (us)", "pair", "qeliconv", "iconv",
              "ICU", "ratio");
  for (const OpenPair& p : kPairs) {
    std::vector<double> us[3];
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < 3; ++k) {
        double t = first_open(kPeers[k], p.names[k][0], p.names[k][1]);
        if (t >= 0) us[k].push_back(t);
      }
    print_row("first open", p.label, us);
  }
  for (const OpenPair& p : kPairs) {
    // The tiny string in the source set, written by the system's iconv.
    std::string tiny(64, '\0');
    {
      iconv_t cd = iconv_open(p.names[1][0], "UTF-8");
      char* i = const_cast<char*>(p.tiny_utf8);
      size_t il = std::strlen(i), ol = tiny.size();
      char* o = tiny.data();
      iconv(cd, &i, &il, &o, &ol);
      tiny.resize(o - tiny.data());
      iconv_close(cd);
    }
    std::vector<double> warm[3], cold[3], strings[3], hundred_k[3];
    char out[256];
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < 3; ++k) {
        const Peer& peer = kPeers[k];
        const char* from = p.names[k][0];
        const char* to = p.names[k][1];
        auto open_close = [&] {
          if (void* h = peer.open(from, to)) peer.close(h);
        };
        auto one_string = [&] {
          if (void* h = peer.open(from, to)) {
            peer.convert(h, tiny.data(), tiny.size(), out, sizeof out);
            peer.close(h);
          }
        };
        cold[k].push_back(per_call(open_close));
        strings[k].push_back(per_call(one_string));
        if (r < 3) hundred_k[k].push_back(hundred_thousand(one_string));
        void* held = peer.open(from, to);
        warm[k].push_back(per_call(open_close));
        if (held) peer.close(held);
      }
    print_row("open+close, held", p.label, warm);
    print_row("open+close, none", p.label, cold);
    print_row("tiny string", p.label, strings);
    print_row("100k strings (ms)", p.label, hundred_k);
  }
  std::printf(
      "Microseconds, median of %d rounds. first open: the first in a fresh process; held: with\n"
      "another converter of the pair open; none: after the last one closed; tiny string: open,\n"
      "convert a string of 12 to 24 bytes, close; 100k strings: milliseconds for 100,000 of\n"
      "them, one after another (median of 3 rounds; where they would take over 2 s, the time\n"
      "of the first 2 s scaled to 100,000). ratio: qeliconv's speed to the faster peer's.\n",
      rounds);
}

// Opens and closes per second of `threads` threads, each opening and closing the pair
// `pair(i)` for thread i, for 0.3 s.
template <class Pair>
double storm(const Peer& p, int threads, Pair pair) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      auto [from, to] = pair(i);
      long n = 0;
      while (!go) std::this_thread::yield();
      while (!stop) {
        if (void* h = p.open(from, to)) p.close(h);
        ++n;
      }
      total += n;
    });
  double t0 = now();
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& t : pool) t.join();
  return total / (now() - t0);
}

// Sets every library knows by these names, for a pair per thread.
const char* const kStormSets[][3] = {
    {"koi8-r", "KOI8-R", "KOI8-R"},
    {"koi8-u", "KOI8-U", "KOI8-U"},
    {"iso-8859-2", "ISO-8859-2", "ISO-8859-2"},
    {"iso-8859-5", "ISO-8859-5", "ISO-8859-5"},
    {"iso-8859-7", "ISO-8859-7", "ISO-8859-7"},
    {"iso-8859-9", "ISO-8859-9", "ISO-8859-9"},
    {"iso-8859-13", "ISO-8859-13", "ISO-8859-13"},
    {"iso-8859-15", "ISO-8859-15", "ISO-8859-15"},
    {"windows-1250", "WINDOWS-1250", "windows-1250"},
    {"windows-1251", "WINDOWS-1251", "windows-1251"},
    {"windows-1252", "WINDOWS-1252", "windows-1252"},
    {"windows-1253", "WINDOWS-1253", "windows-1253"},
    {"windows-1254", "WINDOWS-1254", "windows-1254"},
    {"windows-1255", "WINDOWS-1255", "windows-1255"},
    {"windows-1256", "WINDOWS-1256", "windows-1256"},
    {"windows-1257", "WINDOWS-1257", "windows-1257"},
};
constexpr size_t kStormSetCount = std::size(kStormSets);

void storms(int rounds) {
  const int cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%-20s %-17s %10s %10s %10s %8s\n", "storm (opens/s)", "threads, pairs", "qeliconv",
              "iconv", "ICU", "ratio");
  const char* const utf8[3] = {"utf-8", "UTF-8", "UTF-8"};
  for (int threads : {1, cores})
    for (bool own_pair : {false, true}) {
      std::vector<double> rate[3];
      for (int r = 0; r < std::min(rounds, 5); ++r)
        for (int k = 0; k < 3; ++k)
          rate[k].push_back(storm(kPeers[k], threads, [&](int i) {
            const char* set = kStormSets[own_pair ? i % kStormSetCount : 0][k];
            return std::pair<const char*, const char*>(utf8[k], set);
          }));
      double t[3];
      for (int k = 0; k < 3; ++k) t[k] = median(rate[k]);
      double best = std::max(t[1], t[2]);
      char label[32];
      std::snprintf(label, sizeof label, "%d, %s", threads, own_pair ? "one each" : "one");
      std::printf("%-20s %-17s %10.0f %10.0f %10.0f %8.3f\n", "open+close storm", label, t[0], t[1],
                  t[2], best > 0 ? t[0] / best : 0);
    }
  std::printf(
      "Opens and closes per second of all threads together (utf-8 to a set; \"one each\": thread\n"
      "i takes the i-th of %zu sets), median of %d rounds of 0.3 s. ratio: qeliconv's rate to\n"
      "the faster peer's.\n",
      kStormSetCount, std::min(rounds, 5));
}

// Milliseconds of one run of `argv` (fork, exec, wait) with `input` on its standard input.
double run_ms(const std::vector<std::string>& argv, const char* input) {
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input, O_RDONLY), null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? (now() - t0) * 1e3 : -1;
}

void command_start(const std::string& command, int rounds) {
  char input[] = "/tmp/lib_compare_inputXXXXXX";
  int fd = mkstemp(input);
  if (fd < 0 || write(fd, "Hello, wo\n", 10) != 10) return;
  close(fd);
  const std::vector<std::string> ours = {command, "-f", "utf-8", "-t", "koi8-r"};
  const std::vector<std::string> theirs = {"/usr/bin/iconv", "-f", "UTF-8", "-t", "KOI8-R"};
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds * 5; ++r) {
    double x = run_ms(ours, input), y = run_ms(theirs, input);
    if (x <= 0 || y <= 0) continue;
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(y / x);
  }
  unlink(input);
  std::printf("%-20s %-17s %10s %10s %10s %8s\n", "command (ms)", "input", "qeliconv", "iconv", "",
              "ratio");
  std::printf("%-20s %-17s %10.2f %10.2f %10s %8.3f\n", "utf-8 -> koi8-r", "10 bytes", median(a),
              median(b), "", median(ratios));
  std::printf(
      "Milliseconds of a whole run (fork, exec, convert, exit), median of %zu runs taken in\n"
      "turn with iconv(1)'s; ratio: the median of the pairs' ratios of speeds.\n",
      a.size());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  bool opens = true;
  std::string command;
  {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, n) : "";
    dir = dir.substr(0, dir.rfind('/'));
    command = dir + "/../bin/qeliconv";  // the build tree's
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-open") == 0) {
      opens = false;
    } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
      command = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench/compare.py --prepare | %s [--rounds N] [--no-open] "
                   "[--command QELICONV]\n",
                   argv[0]);
      return 2;
    }
  }
  // Open costs first: the first-open rows need a process that has opened nothing yet.
  std::vector<Workload> ws;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream s(line);
    Workload w;
    std::getline(s, w.name, '\t');
    std::getline(s, w.file, '\t');
    for (auto& pair : w.names)
      for (auto& n : pair) std::getline(s, n, '\t');
    std::string mark;
    std::getline(s, mark, '\t');
    w.mark = std::strtoul(mark.c_str(), nullptr, 10);
    if (!w.name.empty()) ws.push_back(w);
  }
  if (opens) {
    open_costs(rounds);
    std::printf("\n");
    storms(rounds);
    std::printf("\n");
    command_start(command, rounds);
    std::printf("\n");
  }
  throughput(ws, rounds);
}
