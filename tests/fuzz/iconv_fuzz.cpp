// SPDX-License-Identifier: MIT
// qel_iconv between two sets of any kind, fed arbitrary bytes.
//
// Input: FROM NUL TO NUL, a flags byte (the low four bits: qel_iconv_ex's skip flags,
// QEL_ICONV_END_OF_INPUT, given with the last piece only, and QEL_ICONV_REPLACE), four bytes
// seeding where the input is cut and how much output room each call gets, then the bytes. Checked:
// the conversion in pieces, with rooms as small as a character allows, gives the same output, the
// same error at the same input position and the same count of dropped characters as one call with
// ample room; and both equal a conversion through the two schemes' own slots, one character at a
// time, which the converter's inline steps and byte maps must never differ from.
#include <cerrno>

#include "fuzz_support.hpp"

namespace {

struct outcome {
  std::string out;
  int err = 0;     // 0, EILSEQ or EINVAL (the input ends inside a character)
  size_t pos = 0;  // input bytes consumed when the conversion stopped
  size_t skipped = 0;
  size_t replaced = 0;
  uint32_t ucs = UCS_BAD_CHAR;  // on EILSEQ for a character the target lacks
  bool operator==(const outcome&) const = default;
};

std::string describe(const outcome& o) {
  std::string s = "err " + std::to_string(o.err) + " at " + std::to_string(o.pos) + ", skipped " +
                  std::to_string(o.skipped) + ", replaced " + std::to_string(o.replaced) +
                  ", ucs " + fuzz::hex(o.ucs) + ", out";
  for (unsigned char c : o.out.substr(0, 48)) s += " " + fuzz::hex(c);
  return s;
}

// The input in the pieces that `cuts` ends, the output `room(call)` bytes at a time (grown
// when a character does not fit at all), as an iconv(3) caller does it.
template <class Room>
outcome convert(qel_iconv_t cd, const std::string& in, const std::vector<size_t>& cuts,
                unsigned flags, Room room) {
  outcome o;
  qel_iconv_status st{};
  std::string pending;
  size_t from = 0, fed = 0;
  auto call = [&](bool flush, bool last) {
    const unsigned f = last ? flags : flags & ~QEL_ICONV_END_OF_INPUT;
    for (size_t grow = 0;; ++grow) {
      std::string buf(room() << grow, '\0');
      char* op = buf.data();
      size_t ol = buf.size();
      char* ip = pending.data();
      size_t il = pending.size();
      size_t rc = flush ? qel_iconv_ex(cd, nullptr, nullptr, &op, &ol, f, &st)
                        : qel_iconv_ex(cd, &ip, &il, &op, &ol, f, &st);
      const int err = rc == size_t(-1) ? errno : 0;
      o.out.append(buf.data(), buf.size() - ol);
      if (!flush) pending.erase(0, pending.size() - il);
      if (err == E2BIG) {
        if (ol < buf.size())
          grow = size_t(-1);  // progress: back to the chosen room
        else if (grow > 12)
          fuzz::fail("a character fits in 4096 bytes", "E2BIG");
        continue;
      }
      return err;
    }
  };
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : in.size();
    pending.append(in, from, to - from);
    fed += to - from;
    from = to;
    const int err = call(false, i == cuts.size());
    if (err == EINVAL && i < cuts.size()) continue;  // more input to come
    if (err) {
      o.err = err;
      o.pos = fed - pending.size();
      o.skipped = st.skipped;
      o.replaced = st.replaced;
      if (err == EILSEQ) o.ucs = st.ucs;
      return o;
    }
  }
  o.pos = in.size();
  // The flush gives out what the source still holds (the combining engine's last letter),
  // which the target may lack.
  if (int err = call(true, true)) {
    if (err != EILSEQ)
      fuzz::fail("the flush succeeds or meets a held character", std::to_string(err));
    o.err = err;
    o.ucs = st.ucs;
  }
  o.skipped = st.skipped;
  o.replaced = st.replaced;
  return o;
}

// The same conversion through the schemes' own slots, one character at a time; with
// QEL_ICONV_REPLACE, '?' where the target can write it.
outcome reference(ces_instance* dec, ces_instance* enc, const std::string& in, unsigned flags) {
  outcome o;
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  auto put = [&](uint32_t u) {
    unsigned char buf[64];
    unsigned char* op = buf;
    uint32_t room = sizeof buf;
    const int r = qel_iconv_ces_encode(enc, u, &op, &room);
    o.out.append(reinterpret_cast<char*>(buf), sizeof buf - room);
    return r;
  };
  while (left > 0) {
    const unsigned char* q = p;
    uint32_t l = left;
    const uint32_t u = fuzz::slot_decode(dec, &q, &l);
    if (u == UCS_STATE_ONLY) {  // a mark, a shift, a run's end: nothing to write
      p = q;
      left = l;
      continue;
    }
    if (u == UCS_NO_CHAR && l == left) {
      o.err = EINVAL;
      break;
    }
    const bool bad = u == UCS_BAD_CHAR || u == UCS_NO_CHAR;
    int r = bad ? -1 : put(u);
    if (r == 0) fuzz::fail("a character fits in 64 bytes", fuzz::hex(u));
    if (r == -1 && (flags & QEL_ICONV_REPLACE)) {
      if (put('?') == 1)
        ++o.replaced;
      else
        ++o.skipped;
    } else if (bad) {
      if (!(flags & QEL_ICONV_SKIP_INVALID)) {
        o.err = EILSEQ;
        break;
      }
      ++o.skipped;
    } else if (r != 1) {
      if (!(flags & QEL_ICONV_SKIP_UNMAPPED)) {
        o.err = EILSEQ;
        o.ucs = u;
        break;
      }
      ++o.skipped;
    }
    p = q;
    left = l;
  }
  o.pos = in.size() - left;
  // At the end of the text, what the decoder holds (a null input asks the decoders that
  // hold values: the combining engine, tscii).
  while (!o.err) {
    const unsigned char* none = nullptr;
    uint32_t zero = 0;
    const uint32_t held = fuzz::slot_decode(dec, &none, &zero);
    if (held == UCS_NO_CHAR) break;
    if (put(held) == 1) continue;
    if ((flags & QEL_ICONV_REPLACE) && put('?') == 1)
      ++o.replaced;
    else if (flags & (QEL_ICONV_REPLACE | QEL_ICONV_SKIP_UNMAPPED))
      ++o.skipped;
    else {
      o.err = EILSEQ;
      o.ucs = held;
    }
  }
  if (!o.err && put(UCS_NO_CHAR) != 1) fuzz::fail("the flush succeeds", "reference");
  return o;
}

struct pair_of {
  qel_iconv_t whole, pieces;
  ces_instance *dec, *enc;
};

pair_of& open(const std::string& from, const std::string& to) {
  static auto* cache = new std::map<std::pair<std::string, std::string>, pair_of>;
  auto [it, fresh] = cache->try_emplace({from, to});
  pair_of& p = it->second;
  if (fresh) {
    p.whole = qel_iconv_open(to.c_str(), from.c_str());
    p.pieces = qel_iconv_open(to.c_str(), from.c_str());
    if (p.whole == reinterpret_cast<qel_iconv_t>(-1) ||
        p.pieces == reinterpret_cast<qel_iconv_t>(-1) || qel_iconv_ces_open(from.c_str(), &p.dec) ||
        qel_iconv_ces_open(to.c_str(), &p.enc))
      fuzz::fail("the pair opens", from + " to " + to);
  }
  qel_iconv(p.whole, nullptr, nullptr, nullptr, nullptr);  // reset
  qel_iconv(p.pieces, nullptr, nullptr, nullptr, nullptr);
  qel_iconv_ces_reset(p.dec);
  qel_iconv_ces_reset(p.enc);
  return p;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = [] {
    std::vector<std::string> all;
    for (const auto& [name, g] : fuzz::all_sets()) all.push_back(name);
    return all;
  }();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string from, to;
  if (!fuzz::take_name(data, size, names(), &from) || !fuzz::take_name(data, size, names(), &to))
    return 0;
  if (size < 5) return 0;
  const unsigned flags = data[0] & 15;
  uint32_t seed;
  std::memcpy(&seed, data + 1, 4);
  const std::string in(reinterpret_cast<const char*>(data + 5), size - 5);
  pair_of& p = open(from, to);
  const std::string what = from + " to " + to + " flags " + std::to_string(flags);

  const outcome whole = convert(p.whole, in, {}, flags, [&] { return 4 * in.size() + 64; });

  fuzz::rng r{seed};
  std::vector<size_t> cuts;
  for (size_t n = r.below(5), at = 0; n > 0 && at < in.size(); --n) {
    at += 1 + r.below(in.size() - at);
    cuts.push_back(at);
  }
  const size_t most = 1 + r.below(24);
  outcome pieces = convert(p.pieces, in, cuts, flags, [&] { return 1 + r.below(most); });
  // A decoder that holds values consumed the bytes a cut came after: a character made of them
  // and of the next piece's bytes that the target lacks stops the pieces at the next piece, the
  // whole input before those bytes (as the system iconv, which holds them too).
  if (fuzz::holds_values(p.dec) && pieces.err == EILSEQ && whole.err == EILSEQ &&
      pieces.ucs != UCS_BAD_CHAR && pieces.ucs == whole.ucs && pieces.pos > whole.pos &&
      pieces.pos - whole.pos <= 3)
    pieces.pos = whole.pos;
  std::string where;
  for (size_t c : cuts) where += " " + std::to_string(c);
  FUZZ_CHECK(pieces == whole,
             what + ", cut at" + where + ": " + describe(pieces) + " / whole: " + describe(whole));

  const outcome ref = reference(p.dec, p.enc, in, flags);
  // What is truly incomplete at the end is the flag's to handle.
  if (ref.err == EINVAL && (flags & QEL_ICONV_END_OF_INPUT)) return 0;
  FUZZ_CHECK(whole == ref, what + ": " + describe(whole) + " / slots: " + describe(ref));
  return 0;
}
