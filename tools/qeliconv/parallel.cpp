// SPDX-License-Identifier: MIT
// The pieces of a file are cut where the source allows (boundary.cpp), taken in order by the
// converting threads, each converted by the thread's own converter into buffers from a
// shared pool, and written in order by the calling thread as they come. The pool holds two
// buffers more than there are threads and the last free one is kept for the piece being
// written, so memory stays bounded and the writer never waits for a buffer a later piece
// holds. The first piece is converted by the job's own converter, so that a byte-order mark
// is read and written as in one go; the others by converters opened like it that start in
// the byte order the first read (the source state at a cut, qel_iconv_get_state) and write
// no mark. The first piece that stops (an error, or a read or write failure) is reported as
// the sequential run reports it, once every piece before it is written, and the pieces
// after it are dropped unwritten.
#include "parallel.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "boundary.hpp"

namespace qel::command {

namespace {

constexpr size_t in_chunk = 128 * 1024;
constexpr unsigned default_threads = 8;
constexpr size_t default_piece = 1 << 20;
// A piece's output mostly fits (up to twice its input); a longer one is written as it is
// made, once the pieces before it are out.
constexpr size_t out_room = 2 * default_piece + 64 * 1024;

const qel_iconv_t no_converter = reinterpret_cast<qel_iconv_t>(-1);

// Opens a converter like the job's for the pieces after the first: `to` may be the target's
// explicit-order module, and neither signature option applies past the text's start.
qel_iconv_t open_like(const parallel_setup& s, const std::string& to) {
  qel_iconv_t cd = qel_iconv_open(to.c_str(), s.from.c_str());
  if (cd == no_converter) return cd;
  unsigned options = s.options & ~(QEL_ICONV_OPT_REMOVE_SIGNATURE | QEL_ICONV_OPT_ADD_SIGNATURE);
  bool ok = qel_iconv_set_options(cd, options) == 0;
  if (ok && s.replacement)
    ok = qel_iconv_set_replacement(cd, s.replacement->data(), s.replacement->size()) == 0;
  if (ok && s.unicode_subst) ok = qel_iconv_set_unicode_subst(cd, s.unicode_subst) == 0;
  if (ok && s.byte_subst) ok = qel_iconv_set_byte_subst(cd, s.byte_subst) == 0;
  if (!ok) {
    qel_iconv_close(cd);
    return no_converter;
  }
  return cd;
}

// Reads up to n bytes at `at`; fewer only at the end of the file. -1 with errno.
ssize_t read_at(int fd, char* p, size_t n, unsigned long long at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return ssize_t(got);
}

// Flushes the target's open state of `cd` (and resets it) into `out`, taking room as needed.
void flush_into(qel_iconv_t cd, std::vector<char>& out, size_t& used) {
  for (;;) {
    if (out.size() - used < 64) out.resize(out.size() + 4096);
    char* op = out.data() + used;
    size_t oleft = out.size() - used;
    size_t r = qel_iconv(cd, nullptr, nullptr, &op, &oleft);
    used = out.size() - oleft;
    if (r != size_t(-1) || errno != E2BIG) return;
    out.resize(out.size() * 2);
  }
}

struct piece {
  size_t index;
  unsigned long long start, end;  // offsets in the text
};

// What a piece came to, for the writer: its output (pool buffers, in order) and, once done,
// how it ended.
struct piece_output {
  std::deque<std::pair<int, size_t>> chunks;  // buffer, bytes used
  bool done = false;
  int err = 0;  // EILSEQ or EINVAL (stopped there)
  const char* read_why = nullptr;
  uint32_t ucs = 0;
  unsigned long long pos = 0;  // where it stopped, in the text
  unsigned long long end = 0;  // where it ends
  qel_iconv_status status{};
  qel_iconv_counts counts{};  // what its converter added (not for the job's own)
};

struct worker {
  qel_iconv_t cd = no_converter;
  std::vector<char> in;
};

struct run {
  run(job& j, const char* label, int fd) : j(j), label(label), fd(fd) {}
  job& j;
  const char* label;
  int fd;
  unsigned long long base = 0;  // the file offset of the text's first byte
  unsigned long long size = 0;  // the text's length
  cut_rule rule = cut_rule::none;
  size_t piece_size = 0;
  unsigned flags = 0;
  std::vector<unsigned char> state;  // the source's state at a cut; empty for none
  bool mark_concern = false;         // the first character written brings a mark

  std::mutex m;
  std::condition_variable cv;
  unsigned long long next_start = 0;
  size_t next_index = 0;
  size_t turn = 0;                 // the piece whose output is written next
  unsigned long long written = 0;  // bytes written so far
  std::map<size_t, piece_output> pieces;
  std::vector<std::vector<char>> buffers;
  std::vector<int> free_buffers;
  std::atomic<bool> stop{false};
  bool failed = false;   // a piece stopped, reported
  bool restart = false;  // the first piece wrote nothing before a mark: convert in one go

  // The end of the piece starting at `start`: the first cut at or after start + piece_size.
  unsigned long long end_of(unsigned long long start) {
    unsigned long long at = start + piece_size;
    if (at >= size) return size;
    if (rule == cut_rule::any_byte) return at;
    if (rule == cut_rule::unit2 || rule == cut_rule::unit4) {
      unsigned u = rule == cut_rule::unit2 ? 2 : 4;
      at = (at + u - 1) / u * u;
      return std::min(at, size);
    }
    // Read on from two bytes before, for the bytes the rule looks back at.
    unsigned char window[4096];
    for (unsigned long long w = at - 2;;) {
      ssize_t n = read_at(fd, reinterpret_cast<char*>(window), sizeof window, base + w);
      if (n <= 2) return size;  // the piece reports a read error itself
      for (size_t k = 2; k <= size_t(n); ++k)
        if (w + k >= at && cut_at(rule, w + k, window + k, k)) return std::min(w + k, size);
      w += size_t(n) - 2;
    }
  }

  bool take(piece& p) {
    std::lock_guard<std::mutex> lock(m);
    if (stop || next_start >= size) return false;
    p.index = next_index++;
    p.start = next_start;
    p.end = next_start = end_of(next_start);
    pieces[p.index];
    cv.notify_all();
    return true;
  }

  // A free output buffer for piece `index`; -1 once the run stopped. The last one is kept
  // for the piece being written, which may wait for none that a later piece holds.
  int buffer_for(size_t index) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] {
      return stop || free_buffers.size() > 1 || (index == turn && !free_buffers.empty());
    });
    if (stop) return -1;
    int b = free_buffers.back();
    free_buffers.pop_back();
    return b;
  }

  // Hands `used` bytes of buffer `b` to the writer as the next output of piece `index`.
  void hand_over(size_t index, int b, size_t used) {
    std::lock_guard<std::mutex> lock(m);
    pieces[index].chunks.emplace_back(b, used);
    cv.notify_all();
  }

  void finished(size_t index, piece_output&& how) {
    std::lock_guard<std::mutex> lock(m);
    // The output not yet written stays (the writer may be writing some of it now).
    piece_output& o = pieces[index];
    how.chunks = std::move(o.chunks);
    o = std::move(how);
    o.done = true;
    cv.notify_all();
  }

  void halt() {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
    cv.notify_all();
  }

  void convert_piece(worker& w, const piece& p);
  void work(worker& w) {
    for (piece p{}; take(p);) convert_piece(w, p);
  }
  void write_pieces();
  bool commit(piece_output& o);
};

void run::convert_piece(worker& w, const piece& p) {
  bool first = p.index == 0;
  qel_iconv_t cd = first ? j.cd : w.cd;
  if (!first && !state.empty()) qel_iconv_set_state(cd, state.data(), state.size());
  qel_iconv_counts before{};
  qel_iconv_get_counts(cd, &before, sizeof before);
  piece_output how;
  int b = buffer_for(p.index);
  if (b < 0) return;
  size_t used = 0, have = 0;
  unsigned long long consumed = 0, off = p.start;

  for (;;) {
    if (stop) return;
    size_t want = size_t(std::min<unsigned long long>(w.in.size() - have, p.end - off));
    if (want) {
      ssize_t n = read_at(fd, w.in.data() + have, want, base + off);
      if (n < 0 || size_t(n) < want) {
        how.read_why = n < 0 ? std::strerror(errno) : "file changed while being read";
        break;
      }
      have += want;
      off += want;
    }
    bool last = off == p.end;
    char* ip = w.in.data();
    size_t ileft = have;
    int e;
    for (;;) {
      std::vector<char>& out = buffers[size_t(b)];
      char* op = out.data() + used;
      size_t oleft = out.size() - used;
      size_t r = qel_iconv_ex(cd, &ip, &ileft, &op, &oleft,
                              flags | (last ? QEL_ICONV_END_OF_INPUT : 0), &how.status);
      e = r == size_t(-1) ? errno : 0;
      used = out.size() - oleft;
      if (e != E2BIG) break;
      hand_over(p.index, b, used);
      used = 0;
      if ((b = buffer_for(p.index)) < 0) return;
    }
    size_t took = have - ileft;
    consumed += took;
    std::memmove(w.in.data(), w.in.data() + took, ileft);
    have = ileft;
    // A cut leaves no character open, so only the text's end can be inside one.
    if (e == EILSEQ || (e == EINVAL && (last || have == w.in.size()))) {
      how.err = e;
      how.ucs = how.status.ucs;
      break;
    }
    if (last && have == 0) break;
  }
  how.pos = p.start + consumed;
  how.end = p.end;
  // Closes the target's open state (none here) and resets the converter for its next piece.
  flush_into(cd, buffers[size_t(b)], used);
  hand_over(p.index, b, used);
  if (!first) {
    qel_iconv_counts after{};
    qel_iconv_get_counts(cd, &after, sizeof after);
    how.counts.transliterated = after.transliterated - before.transliterated;
    how.counts.defaulted = after.defaulted - before.defaulted;
  }
  finished(p.index, std::move(how));
}

// Takes the ending of a written piece into the job, reporting where it stopped; false when
// the run ends there.
bool run::commit(piece_output& o) {
  if (turn == 0 && mark_concern && written == 0 && !o.err && !o.read_why && o.end < size) {
    restart = true;  // the mark goes before a character of a later piece
    return false;
  }
  j.dropped += o.status.skipped;
  j.replaced += o.status.replaced;
  j.transliterated += o.counts.transliterated;
  j.defaulted += o.counts.defaulted;
  if (!o.read_why && !o.err) return true;
  if (o.read_why)
    std::fprintf(stderr, "qeliconv: %s: %s\n", label, o.read_why);
  else if (o.err == EILSEQ)
    report_eilseq(j, label, o.ucs, o.pos);
  else
    report_incomplete(j, label, o.pos);
  failed = true;
  return false;
}

// Writes the pieces in order as their output comes, on the calling thread, until the last
// is written or one stops the run.
void run::write_pieces() {
  std::unique_lock<std::mutex> lock(m);
  for (;;) {
    cv.wait(lock, [&] {
      if (stop) return true;
      auto it = pieces.find(turn);
      if (it != pieces.end()) return !it->second.chunks.empty() || it->second.done;
      return next_start >= size && turn == next_index;
    });
    if (stop) return;
    auto it = pieces.find(turn);
    if (it == pieces.end()) return;  // all written
    piece_output& o = it->second;
    if (!o.chunks.empty()) {
      auto [b, used] = o.chunks.front();
      o.chunks.pop_front();
      lock.unlock();
      if (used && !j.write_failed && !write_all(j.out_fd, buffers[size_t(b)].data(), used)) {
        std::fprintf(stderr, "qeliconv: write error: %s\n", std::strerror(errno));
        j.write_failed = true;
      }
      lock.lock();
      written += used;
      free_buffers.push_back(b);
      cv.notify_all();
      if (j.write_failed) {
        failed = true;
        stop = true;
        cv.notify_all();
        return;
      }
      continue;
    }
    bool go_on = commit(o);
    pieces.erase(it);
    if (!go_on) {
      stop = true;
      cv.notify_all();
      return;
    }
    ++turn;
    cv.notify_all();
  }
}

unsigned core_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 1;
}

// The source's state at any cut: the state after the text's first characters, up to its
// first cut (a byte-order mark, or the first unit: the order is then the default one).
bool state_at_cut(run& r, qel_iconv_t cd) {
  if (r.rule != cut_rule::unit2 && r.rule != cut_rule::unit4 && r.rule != cut_rule::utf16)
    return true;
  std::vector<char> head(8), out(4096);
  ssize_t n = read_at(r.fd, head.data(), head.size(), r.base);
  if (n < 0) return false;
  size_t cut = 0;
  for (size_t k = 1; k <= size_t(n) && !cut; ++k)
    if (cut_at(r.rule, k, reinterpret_cast<unsigned char*>(head.data()) + k, k)) cut = k;
  if (!cut) return false;
  char* ip = head.data();
  size_t ileft = cut;
  qel_iconv_status status{};
  do {
    char* op = out.data();
    size_t oleft = out.size();
    if (qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, r.flags, &status) != size_t(-1)) break;
  } while (errno == E2BIG);
  unsigned char buf[QEL_ICONV_STATE_MAX];
  size_t len = qel_iconv_get_state(cd, buf, sizeof buf);
  size_t used = 0;
  flush_into(cd, out, used);
  if (len == size_t(-1)) return false;
  r.state.assign(buf, buf + len);
  return true;
}

}  // namespace

int convert_parallel(job& j, int in_fd, const char* label) {
  const parallel_setup& s = *j.parallel;
  struct stat st {};
  if (fstat(in_fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t base = lseek(in_fd, 0, SEEK_CUR);
  if (base < 0 || base >= st.st_size) return -1;
  unsigned long long size = static_cast<unsigned long long>(st.st_size - base);
  // A test knob: small pieces, so that small files are cut too.
  size_t piece_size = default_piece;
  unsigned long long min_size = parallel_min_size;
  const char* knob = std::getenv("QELICONV_TEST_PIECE_SIZE");
  if (knob) {
    piece_size = std::max<size_t>(4, std::strtoul(knob, nullptr, 10));
    min_size = 2 * piece_size;
  }
  if (size < min_size) return -1;
  // By default one thread per core, up to 8: past that the write of the output is the floor,
  // and on a busy machine more threads only wait their turn.
  unsigned threads = s.threads ? s.threads : std::min(core_count(), default_threads);
  threads = unsigned(std::min<unsigned long long>(threads, (size + piece_size - 1) / piece_size));
  if (threads < 2) return -1;

  cut_rule rule = source_rule(s.from.c_str());
  std::string to;
  if (rule == cut_rule::none || !target_stateless(s.to.c_str(), to)) return -1;

  unsigned flags = j.replace ? QEL_ICONV_REPLACE
                   : j.skip  ? QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED
                             : 0;
  bool mark = to != s.to || (s.options & QEL_ICONV_OPT_ADD_SIGNATURE);
  run r(j, label, in_fd);
  r.base = static_cast<unsigned long long>(base);
  r.size = size;
  r.rule = rule;
  r.piece_size = piece_size;
  r.flags = flags;
  r.mark_concern = mark;

  std::vector<worker> workers(threads);
  bool ok = true;
  for (worker& w : workers) {
    w.cd = open_like(s, to);
    ok = ok && w.cd != no_converter;
  }
  ok = ok && state_at_cut(r, workers[0].cd);
  for (worker& w : workers)
    if (ok && !r.state.empty()) ok = qel_iconv_set_state(w.cd, r.state.data(), r.state.size()) == 0;
  if (ok) {
    // A buffer for each thread's piece and two more, so that a thread that waits for its
    // output to be written does not hold the others up.
    // The knob's small pieces get small buffers too, so that the tests reach a character
    // cut by a read and a piece's output that outgrows its buffer.
    r.buffers.assign(threads + 2, std::vector<char>(knob ? 2 * piece_size + 8 : out_room));
    for (int b = 0; b < int(r.buffers.size()); ++b) r.free_buffers.push_back(b);
    std::vector<std::thread> others;
    for (worker& w : workers) {
      w.in.resize(knob ? 8 : in_chunk);
      others.emplace_back([&r, &w] { r.work(w); });
    }
    r.write_pieces();
    r.halt();
    for (std::thread& t : others) t.join();
  }
  for (worker& w : workers)
    if (w.cd != no_converter) qel_iconv_close(w.cd);
  // The test knob's other half: how many pieces the text was cut into.
  if (const char* log = knob ? std::getenv("QELICONV_TEST_PIECE_LOG") : nullptr; log && ok)
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%zu%s\n", r.next_index, r.restart ? " restarted" : "");
      std::fclose(f);
    }
  if (!ok || r.restart) return -1;
  if (r.failed) return 0;
  lseek(in_fd, off_t(r.base + r.size), SEEK_SET);  // read to the end, as read() would leave it
  return 1;
}

}  // namespace qel::command
