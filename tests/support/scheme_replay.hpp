// SPDX-License-Identifier: MIT
// Replays scheme test rows through the schemes' slots, the way a host meets them:
// input cut anywhere, output rooms from 0 up. One row states what a fresh instance does
// with all of its input (or output room) at once; the replay then checks that every other
// way of feeding it gives the same characters and bytes:
//   decode: input split in two at every byte, and fed one byte at a time; every
//     UCS_NO_CHAR consumes nothing, every other answer consumes what the row says, and no
//     decoder reads past the bytes it was given (the window ends at an unmapped page); a
//     value that consumes nothing is the first of two (module.h's second-value rule), so
//     the next answer must consume;
//   encode: each call tried with room 0, 1, 2, ... ; every 0 answer leaves the output,
//     its pointer and its room untouched, the first success writes exactly its room, and
//     nothing is written past the room;
//   both: after reset the same instance does the same again.
#ifndef QELICONV_TESTS_SCHEME_REPLAY_HPP
#define QELICONV_TESTS_SCHEME_REPLAY_HPP

#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace scheme_replay {

using bytes = std::string;
using text = std::vector<uint32_t>;

// "FE FF 00 41" -> the four bytes.
inline bytes hex(std::string_view digits) {
  bytes out;
  int hi = -1;
  for (char ch : digits) {
    int v = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

inline std::string show(std::string_view b) {
  std::string s;
  char buf[4];
  for (unsigned char c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return "[" + s + "]";
}

inline std::string show_ucs(uint32_t u) {
  if (u == UCS_NO_CHAR) return "UCS_NO_CHAR";
  if (u == UCS_STATE_ONLY) return "UCS_STATE_ONLY";
  if (u == UCS_BAD_CHAR) return "UCS_BAD_CHAR";
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", u);
  return buf;
}

// The scheme's own decode slot, as the converter calls it: unlike qel_iconv_ces_decode, it
// answers UCS_STATE_ONLY for bytes that carry only state.
inline uint32_t slot_decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  return static_cast<const scheme_ops*>(ces->module->record->body)->decode(ces, in, in_left);
}

// An open per-character instance, closed at the end of the scope.
class scheme {
 public:
  explicit scheme(const char* name) {
    int err = qel_iconv_ces_open(name, &ces_);
    if (err) {
      ADD_FAILURE() << "cannot open scheme " << name << ": errno " << err;
      ces_ = nullptr;
    }
  }
  ~scheme() {
    if (ces_) EXPECT_EQ(qel_iconv_ces_close(ces_), 0);
  }
  scheme(const scheme&) = delete;
  scheme& operator=(const scheme&) = delete;
  explicit operator bool() const { return ces_ != nullptr; }
  ces_instance* get() const { return ces_; }
  void reset() { qel_iconv_ces_reset(ces_); }

 private:
  ces_instance* ces_ = nullptr;
};

// One decode call on the rest of the input: its answer and the bytes it consumed.
struct step {
  uint32_t value;
  uint32_t used;
};

// One encode call: the value, the answer (1 or -1) and the bytes written.
struct call {
  uint32_t ucs;
  int result;
  bytes out;
};
inline call put(uint32_t ucs, bytes out) { return {ucs, 1, std::move(out)}; }
inline call reject(uint32_t ucs) { return {ucs, -1, {}}; }
inline call flush(bytes out = {}) { return {UCS_NO_CHAR, 1, std::move(out)}; }

// The names list, bits and width that the scheme reports; each name opens it.
inline void expect_facts(const char* name, const std::vector<std::string>& names, int bits,
                         int width) {
  SCOPED_TRACE(name);
  scheme s(name);
  if (!s) return;
  std::vector<std::string> got;
  for (const char* const* n = qel_iconv_ces_names(s.get()); n && *n; ++n) got.push_back(*n);
  EXPECT_EQ(got, names);
  EXPECT_EQ(qel_iconv_ces_bits(s.get()), bits);
  EXPECT_EQ(qel_iconv_ces_width(s.get()), width);
  for (const std::string& n : names) {
    scheme other(n.c_str());
    if (other) EXPECT_EQ(qel_iconv_ces_names(other.get()), qel_iconv_ces_names(s.get())) << n;
  }
}

namespace detail {

// Bytes handed to a decoder end at an unmapped page, so a read past them faults.
class fenced_window {
 public:
  fenced_window() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
    if (!base_) return;
    mprotect(base_ + page_, page_, PROT_NONE);
    fence_page() = base_ + page_;
    struct sigaction sa {};
    sa.sa_sigaction = &on_fault;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigaction(SIGSEGV, &sa, nullptr);
  }
  ~fenced_window() {
    if (base_) munmap(base_, 2 * page_);
  }

  // Names the fault when it is a read of the fence; any other fault stays a plain crash.
  static unsigned char*& fence_page() {
    static unsigned char* p = nullptr;
    return p;
  }
  static void on_fault(int, siginfo_t* info, void*) {
    auto* a = static_cast<unsigned char*>(info->si_addr);
    const unsigned char* f = fence_page();
    if (f && a >= f && a < f + 4096) {
      static const char msg[] = "\nFATAL: a decoder read past the bytes it was given\n";
      (void)!write(2, msg, sizeof msg - 1);
    }
    // SA_RESETHAND: returning re-runs the access under the default action.
  }
  fenced_window(const fenced_window&) = delete;
  fenced_window& operator=(const fenced_window&) = delete;

  // A copy of [p, p + n) ending at the fence; longer windows are used in place, since no
  // decoder reads more than a few bytes ahead.
  const unsigned char* place(const unsigned char* p, size_t n) {
    if (!base_ || n > 64) return p;
    unsigned char* q = base_ + page_ - n;
    if (n) std::memcpy(q, p, n);
    return q;
  }

 private:
  size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

inline fenced_window& fence() {
  static fenced_window w;
  return w;
}

// One decode call on [pos, avail) of `in`, with the contract's bookkeeping checked.
inline uint32_t decode_once(ces_instance* ces, const bytes& in, size_t pos, size_t avail,
                            uint32_t* used) {
  auto* src = reinterpret_cast<const unsigned char*>(in.data()) + pos;
  const uint32_t n = static_cast<uint32_t>(avail - pos);
  const unsigned char* start = fence().place(src, n);
  const unsigned char* p = start;
  uint32_t left = n;
  const uint32_t u = slot_decode(ces, &p, &left);
  *used = n - left;
  EXPECT_LE(left, n) << "count grew";
  EXPECT_EQ(static_cast<size_t>(p - start), *used) << "pointer and count disagree";
  if (u == UCS_NO_CHAR) EXPECT_EQ(*used, 0u) << "UCS_NO_CHAR consumed input";
  return u;
}

// Feeds `in` to a fresh-or-reset instance: first `first` bytes, then on every UCS_NO_CHAR
// `grow` more (0: all the rest). Returns the answers other than UCS_NO_CHAR, and a final
// UCS_NO_CHAR step when the input ends inside a character.
inline std::vector<step> feed(ces_instance* ces, const bytes& in, size_t first, size_t grow) {
  std::vector<step> got;
  size_t pos = 0, avail = std::min(first, in.size());
  for (size_t guard = 0; guard <= 4 * in.size() + 8; ++guard) {
    uint32_t used = 0;
    const uint32_t u = decode_once(ces, in, pos, avail, &used);
    if (u == UCS_NO_CHAR) {
      if (avail == in.size()) {
        if (pos < in.size()) got.push_back({UCS_NO_CHAR, 0});
        return got;
      }
      avail = grow ? std::min(in.size(), avail + grow) : in.size();
      continue;
    }
    if (used == 0 && !got.empty() && got.back().used == 0) {
      ADD_FAILURE() << "answer " << show_ucs(u) << " at byte " << pos
                    << " consumed nothing, after a value that consumed nothing";
      return got;
    }
    if (used == 0 && u == UCS_BAD_CHAR) {
      ADD_FAILURE() << "UCS_BAD_CHAR at byte " << pos << " consumed nothing";
      return got;
    }
    got.push_back({u, used});
    pos += used;
  }
  ADD_FAILURE() << "decoder does not advance";
  return got;
}

inline std::string show_steps(const std::vector<step>& steps) {
  std::string s;
  for (const step& st : steps) s += show_ucs(st.value) + " (" + std::to_string(st.used) + ") ";
  return s;
}

inline void expect_steps(const std::vector<step>& got, const std::vector<step>& want) {
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); ++i)
    same = got[i].value == want[i].value && got[i].used == want[i].used;
  EXPECT_TRUE(same) << "got:  " << show_steps(got) << "\nwant: " << show_steps(want);
}

}  // namespace detail

// Checks that `in` decodes on a fresh instance call by call as `steps` say, covering all
// of the input; a final {UCS_NO_CHAR, 0} step means the rest stays unconsumed.
inline void replay_decode(const char* name, const bytes& in, const std::vector<step>& steps) {
  SCOPED_TRACE(std::string(name) + " decoding " + show(in));
  {
    scheme s(name);
    if (!s) return;
    std::vector<step> got;
    size_t pos = 0;
    while (pos < in.size() && got.size() <= steps.size()) {
      uint32_t used = 0;
      const uint32_t u = detail::decode_once(s.get(), in, pos, in.size(), &used);
      got.push_back({u, used});
      if (u == UCS_NO_CHAR ||
          (used == 0 && (u == UCS_BAD_CHAR || (got.size() > 1 && got[got.size() - 2].used == 0))))
        break;
      pos += used;
    }
    detail::expect_steps(got, steps);
    if (!steps.empty() && steps.back().value == UCS_NO_CHAR) {
      uint32_t used = 0;
      EXPECT_EQ(detail::decode_once(s.get(), in, pos, in.size(), &used), UCS_NO_CHAR)
          << "a repeated call must answer the same";
    }
    s.reset();
    SCOPED_TRACE("after reset");
    detail::expect_steps(detail::feed(s.get(), in, in.size(), 0), steps);
  }
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    SCOPED_TRACE("input cut after byte " + std::to_string(cut));
    scheme s(name);
    if (!s) return;
    detail::expect_steps(detail::feed(s.get(), in, cut, 0), steps);
  }
  SCOPED_TRACE("input fed one byte at a time");
  scheme s(name);
  if (s) detail::expect_steps(detail::feed(s.get(), in, 0, 1), steps);
}

namespace detail {

constexpr size_t guard_size = 16;
constexpr unsigned char filler = 0xA5;

// One encode call with `room` bytes; checks that nothing lands past the room, and that a
// 0 or -1 answer writes nothing and leaves pointer and room as they were.
inline int encode_once(ces_instance* ces, uint32_t ucs, uint32_t room, bytes* written) {
  std::vector<unsigned char> buf(room + guard_size, filler);
  unsigned char* p = buf.data();
  uint32_t left = room;
  const int r = qel_iconv_ces_encode(ces, ucs, &p, &left);
  const size_t n = static_cast<size_t>(p - buf.data());
  for (size_t i = room; i < buf.size(); ++i)
    if (buf[i] != filler) {
      ADD_FAILURE() << "wrote past the room of " << room << " bytes";
      break;
    }
  if (r == 1) {
    EXPECT_EQ(room - left, n) << "pointer and room disagree";
    written->assign(reinterpret_cast<char*>(buf.data()), std::min(n, size_t{room}));
  } else {
    EXPECT_TRUE(n == 0 && left == room) << "answer " << r << " moved pointer or room";
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned char c) { return c == filler; }))
        << "answer " << r << " wrote";
    written->clear();
  }
  return r;
}

// Encodes `ucs` trying room 0, 1, 2, ... until it no longer answers 0. With `exact`, the
// first success must write exactly its room.
inline int encode_tight(ces_instance* ces, uint32_t ucs, bytes* written, bool exact = true) {
  for (uint32_t room = 0; room <= 64; ++room) {
    const int r = encode_once(ces, ucs, room, written);
    if (r == 0) continue;
    if (r == 1 && exact)
      EXPECT_EQ(written->size(), room) << show_ucs(ucs) << " asked for more room than it used";
    return r;
  }
  ADD_FAILURE() << show_ucs(ucs) << " never fits";
  return 0;
}

inline void expect_calls(ces_instance* ces, const std::vector<call>& calls, bool tight) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const call& c = calls[i];
    SCOPED_TRACE("call " + std::to_string(i) + ": " + show_ucs(c.ucs));
    bytes got;
    if (c.result == -1) {
      // Refused whatever the room, and without effect on the calls that follow.
      for (uint32_t room = 0; room <= (tight ? 8u : 0u); ++room)
        EXPECT_EQ(encode_once(ces, c.ucs, room, &got), -1) << "room " << room;
      if (!tight) EXPECT_EQ(encode_once(ces, c.ucs, 64, &got), -1) << "room 64";
      continue;
    }
    const int r = tight ? encode_tight(ces, c.ucs, &got) : encode_once(ces, c.ucs, 64, &got);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(show(got), show(c.out));
  }
}

}  // namespace detail

// Checks that the calls, made one after another on a fresh instance, answer and write as
// listed: with ample room, with every room from 0 up, and again after reset.
inline void replay_encode(const char* name, const std::vector<call>& calls) {
  std::string what;
  for (const call& c : calls) what += show_ucs(c.ucs) + " ";
  SCOPED_TRACE(std::string(name) + " encoding " + what);
  {
    scheme s(name);
    if (!s) return;
    detail::expect_calls(s.get(), calls, false);
    s.reset();
    SCOPED_TRACE("after reset");
    detail::expect_calls(s.get(), calls, false);
  }
  SCOPED_TRACE("every room from 0 up");
  scheme s(name);
  if (s) detail::expect_calls(s.get(), calls, true);
}

// Encodes `chars` one call per character and the end-of-text flush, each call with the
// least room it takes (so the "no room" answers are checked too). `largest`, if given,
// receives the most bytes one call wrote.
inline bytes encode_text(const char* name, const text& chars, size_t* largest = nullptr) {
  scheme s(name);
  bytes out, one;
  if (!s) return out;
  size_t most = 0;
  for (size_t i = 0; i <= chars.size(); ++i) {
    const uint32_t u = i < chars.size() ? chars[i] : UCS_NO_CHAR;
    if (detail::encode_tight(s.get(), u, &one) != 1) {
      ADD_FAILURE() << name << " cannot encode " << show_ucs(u) << " at character " << i;
      break;
    }
    most = std::max(most, one.size());
    out += one;
  }
  if (largest) *largest = most;
  return out;
}

// Decodes all of `in` at once on a fresh instance.
inline std::vector<step> decode_steps(const char* name, const bytes& in) {
  scheme s(name);
  if (!s) return {};
  return detail::feed(s.get(), in, in.size(), 0);
}

// Random text of the Basic Multilingual Plane, reproducible from `seed`, weighted towards
// ASCII so that schemes switch often between their modes. `keep` filters the values.
template <class Keep>
inline text random_bmp_text(uint32_t seed, size_t count, Keep keep) {
  std::mt19937 gen(seed);
  text out;
  while (out.size() < count) {
    uint32_t u;
    switch (gen() % 8) {
      case 0:
      case 1:
      case 2:
        u = gen() % 0x80;
        break;
      case 3:
        u = 0x80 + gen() % 0x780;  // two-byte UTF-8
        break;
      case 4:
        u = 0x4E00 + gen() % 0x5200;  // CJK
        break;
      default:
        u = gen() % 0x10000;
        break;
    }
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // no BMP character
    if (u == UCS_BAD_CHAR || u == UCS_NO_CHAR) continue;
    if (keep(u)) out.push_back(u);
  }
  return out;
}

// Encodes `chars`, then decodes the bytes whole, cut in two at every byte and one byte at a
// time: every way must give `chars` back.
inline void round_trip(const char* name, const text& chars) {
  SCOPED_TRACE(std::string(name) + " round trip");
  const bytes encoded = encode_text(name, chars);
  const std::vector<step> steps = decode_steps(name, encoded);
  text got;
  for (const step& st : steps)
    if (st.value != UCS_STATE_ONLY) got.push_back(st.value);
  EXPECT_EQ(got, chars);
  replay_decode(name, encoded, steps);
}

namespace detail {

// Converts the input, given in the pieces `cuts` mark, with an output buffer of `room`
// bytes at a time, as an iconv(3) caller does: E2BIG empties the buffer, EINVAL waits for
// the next piece; then flushes. Returns the output.
inline bytes iconv_pieces(qel_iconv_t cd, const bytes& in, const std::vector<size_t>& cuts,
                          size_t room) {
  bytes out, pending;
  std::vector<char> buf(room);
  size_t from = 0;
  auto drain = [&](char** ip, size_t* il) {
    for (int guard = 0; guard < 1 << 20; ++guard) {
      char* op = buf.data();
      size_t ol = room;
      const size_t r = qel_iconv(cd, ip, il, &op, &ol);
      const int err = errno;
      out.append(buf.data(), room - ol);
      if (r != size_t(-1)) return true;
      if (err == EINVAL) return true;  // incomplete: wait for more input
      if (err == E2BIG && ol < room) continue;
      ADD_FAILURE() << "qel_iconv failed with errno " << err << " after " << show(out) << " with "
                    << room << " bytes of room";
      return false;
    }
    return false;
  };
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : in.size();
    pending.append(in, from, to - from);
    from = to;
    char* ip = pending.data();
    size_t il = pending.size();
    if (!drain(&ip, &il)) return out;
    pending.erase(0, pending.size() - il);
  }
  EXPECT_TRUE(pending.empty()) << "input left unconverted: " << show(pending);
  if (!drain(nullptr, nullptr)) return out;
  return out;
}

}  // namespace detail

// Converts all of `in` from `from` to `to` with qel_iconv and flushes.
inline bytes convert(const char* to, const char* from, const bytes& in) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    ADD_FAILURE() << "qel_iconv_open(" << to << ", " << from << ") failed";
    return {};
  }
  bytes out = detail::iconv_pieces(cd, in, {}, 4096);
  qel_iconv_close(cd);
  return out;
}

// Converts `chars` between `partner` and `name` in both directions with qel_iconv, the
// input cut in two at every byte and the output buffer as small as the largest character
// allows (and a little larger). The bytes must be those of the per-character API.
inline void iconv_round_trip(const char* name, const text& chars, const char* partner = "utf-8") {
  SCOPED_TRACE(std::string(name) + " and " + partner + " through qel_iconv");
  size_t most_name = 0, most_partner = 0;
  const bytes mine = encode_text(name, chars, &most_name);
  const bytes theirs = encode_text(partner, chars, &most_partner);
  struct direction {
    const char* to;
    const char* from;
    const bytes& in;
    const bytes& want;
    size_t least_room;
  };
  for (const direction& d : {direction{name, partner, theirs, mine, most_name},
                             direction{partner, name, mine, theirs, most_partner}}) {
    SCOPED_TRACE(std::string(d.from) + " to " + d.to);
    qel_iconv_t cd = qel_iconv_open(d.to, d.from);
    if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
      ADD_FAILURE() << "qel_iconv_open failed";
      continue;
    }
    const size_t least = std::max<size_t>(d.least_room, 1);
    for (size_t room : {least, least + 1, least + 2, size_t{4096}}) {
      for (size_t cut = 0; cut <= d.in.size(); ++cut) {
        const bytes got = detail::iconv_pieces(cd, d.in, {cut}, room);
        if (got != d.want) {
          ADD_FAILURE() << "room " << room << ", input cut after byte " << cut
                        << "\ngot:  " << show(got) << "\nwant: " << show(d.want);
          break;
        }
      }
    }
    qel_iconv_close(cd);
  }
}

}  // namespace scheme_replay

#endif
