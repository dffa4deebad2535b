// SPDX-License-Identifier: MIT
// The conversion loop, written once. run_steps is the loop of every pair: regular characters
// through the inline steps (codecs.hpp), the rest through the modules' slots and the
// fallbacks. run_path is the skeleton of every fast path (paths/): its inner loop over the
// positions, then one character handed to run_steps, until the input or `max_chars` ends or
// nothing moves.
#ifndef QELICONV_HOST_LOOP_HPP
#define QELICONV_HOST_LOOP_HPP

#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs.hpp"
#include "converter.hpp"
#include "fallback.hpp"
#include "instance.hpp"
#include "internal.hpp"

namespace qel::host {

constexpr size_t max_snapshot = max_state_snapshot;
constexpr uint32_t max_chunk = 0x7FFFFFFF;

inline uint32_t clamp(size_t n) { return n > max_chunk ? max_chunk : uint32_t(n); }

// The loop and its helpers have internal linkage, as each instance is made in one file
// (paths.cpp): the compiler then knows which registers the out-of-line calls keep.
namespace {

// The general loop. Regular characters take the inline steps D and E; the rest the
// modules' slots, with the decoder's state restored when its character cannot be written.
// The positions live in locals whose address never escapes, so that the bytes written do
// not force them back to memory.
//
// The modules' slots are called out of line, so that the loop keeps its positions in
// registers: the calls see copies and answer with what they did.
struct slow_char {
  uint32_t ucs;  // decode: the value read
  int result;    // encode: 1, 0 or -1
  size_t bytes;  // bytes consumed or written
};

[[gnu::noinline, maybe_unused]] slow_char decode_slow(qel_iconv_converter* cd,
                                                      const unsigned char* p, size_t left,
                                                      unsigned char* saved) {
  if (cd->snapshot_size) std::memcpy(saved, cd->from->state, cd->snapshot_size);
  uint32_t avail = clamp(left), l32 = avail;
  uint32_t u = cd->decode(cd->from, &p, &l32);
  return {u, 0, avail - l32};
}

[[gnu::noinline, maybe_unused]] slow_char encode_slow(qel_iconv_converter* cd, uint32_t u,
                                                      unsigned char* o, size_t room) {
  uint32_t r32 = clamp(room), before = r32;
  int r = cd->encode(cd->to, u, &o, &r32);
  return {0, r, before - r32};
}

//
// `Bulk` is a pair's way through whole stretches of its input before each character
// (paths/): `Bulk::run(cd, dec, enc, positions)` answers the positions after the stretch.
// Everything goes by value, so that the loop's positions and steps never have their address
// taken and stay in registers.
struct no_bulk {};

// The loops start on a cache line: where their hot part falls on the lines changed their
// speed by up to a tenth (koi8-r to utf-8) between builds of the same code.
template <class D, class E, class Bulk = no_bulk>
[[gnu::aligned(64)]] int run_steps(qel_iconv_converter* cd, io& s, unsigned flags,
                                   qel_iconv_status* st, size_t max_chars) {
  D dec = make_step<D>(cd->from_side());
  E enc = make_step<E>(cd->to_side());
  const unsigned char* ip = s.ip;
  size_t ileft = s.ileft;
  unsigned char* op = s.op;
  size_t oleft = s.oleft;
  unsigned char saved[max_snapshot];
  int err = 0;
  for (; ileft > 0 && max_chars > 0; --max_chars) {
    if constexpr (!std::is_same_v<Bulk, no_bulk>) {
      const bulk_positions after = Bulk::run(cd, dec, enc, {ip, ileft, op, oleft, max_chars});
      ip = after.ip;
      ileft = after.ileft;
      op = after.op;
      oleft = after.oleft;
      max_chars = after.max_chars;
      if (ileft == 0 || max_chars == 0) break;
    }
    const unsigned char* p = ip;
    size_t left = ileft;
    uint32_t u;
    bool slow_decode = !dec.step(p, left, u);
    if (slow_decode) {
      dec.sync_out();
      slow_char c = decode_slow(cd, p, left, saved);
      dec.sync_in();
      u = c.ucs;
      size_t used = c.bytes;
      p += used;
      left -= used;
      if (u == UCS_NO_CHAR && used == 0) {
        err = EINVAL;
        break;
      }
      if (u == UCS_STATE_ONLY) {  // a mark, a shift, a run's end: nothing to write
        ip = p;
        ileft = left;
        continue;
      }
      // A decoder may hand out the values 0xFFFE and 0xFFFF for bytes it consumed (a UCS
      // stream can hold them): they are no characters, so that is invalid input.
      if (u == UCS_NO_CHAR || u == UCS_BAD_CHAR) {
        fate what = fate::refused;
        if ((flags & invalid_flags) && used > 0) {
          enc.sync_out();
          fallback_result c =
              write_invalid(cd->fb, cd->to, cd->encode, ip, used, flags, op, oleft, st);
          enc.sync_in();
          what = c.what;
          op += c.bytes;
          oleft -= c.bytes;
        }
        if (what == fate::written || what == fate::dropped) {
          ip = p;
          ileft = left;
          continue;
        }
        // Stopped at it; with no room for what stands for it, the bad input stays for the
        // next call.
        if (cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
        dec.sync_in();
        err = what == fate::no_room ? E2BIG : EILSEQ;
        break;
      }
    }
    int r = enc.step(u, op, oleft);
    if (r == 2) {
      enc.sync_out();
      slow_char c = encode_slow(cd, u, op, oleft);
      enc.sync_in();
      r = c.result;
      op += c.bytes;
      oleft -= c.bytes;
    }
    if (r == 1) {
      ip = p;
      ileft = left;
      continue;
    }
    if (r == -1 && (flags & unmapped_flags)) {
      enc.sync_out();
      fallback_result c = write_unmapped(cd->fb, cd->to, cd->encode, u, flags, op, oleft, st);
      enc.sync_in();
      if (c.what == fate::written || c.what == fate::dropped) {
        op += c.bytes;
        oleft -= c.bytes;
        ip = p;
        ileft = left;
        continue;
      }
      if (c.what == fate::no_room) r = 0;  // as for the character itself
    }
    if (!slow_decode) {
      dec.undo();
      // State-only bytes the step read before the character stay read, as the slot reads them.
      if constexpr (requires { dec.taken_alone(); }) {
        ip += dec.taken_alone();
        ileft -= dec.taken_alone();
      }
    } else if (cd->snapshot_size) {
      std::memcpy(cd->from->state, saved, cd->snapshot_size);
      dec.sync_in();
    }
    if (r == -1 && st) st->ucs = u;
    err = r == 0 ? E2BIG : EILSEQ;
    break;
  }
  dec.sync_out();
  enc.sync_out();
  s.ip = ip;
  s.ileft = ileft;
  s.op = op;
  s.oleft = oleft;
  return err;
}

// One character through the steps, out of line: the fast loop around it keeps its
// registers.
template <class D, class E>
[[gnu::noinline]] int careful_char(qel_iconv_converter* cd, io& s, unsigned flags,
                                   qel_iconv_status* st) {
  return run_steps<D, E>(cd, s, flags, st, 1);
}

// A fast path: `Path::inner(cd, c, max_chars)` runs the pair's own loop over the positions c
// and answers the characters it converted; it stops at anything it cannot take, which the
// steps of Path::dec and Path::enc then convert, one character.
template <class Path>
[[gnu::aligned(64)]] int run_path(qel_iconv_converter* cd, io& s, unsigned flags,
                                  qel_iconv_status* st, size_t max_chars) {
  while (s.ileft > 0 && max_chars > 0) {
    io c = s;
    max_chars -= Path::inner(cd, c, max_chars);
    s = c;
    if (s.ileft == 0 || max_chars == 0) break;
    const size_t before = s.ileft, room = s.oleft;
    if (int err = careful_char<typename Path::dec, typename Path::enc>(cd, s, flags, st))
      return err;
    // A pair's first value comes out with nothing read (the second-value rule): progress too.
    if (s.ileft == before && s.oleft == room) break;
    --max_chars;
  }
  return 0;
}

}  // namespace

}  // namespace qel::host

#endif
