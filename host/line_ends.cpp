// SPDX-License-Identifier: MIT
// QEL_ICONV_OPT_SWAP_LFNL: the EBCDIC line ends traded around the loop of the pair.
#include "line_ends.hpp"

#include <algorithm>

#include "codecs.hpp"
#include "converter.hpp"
#include "sosi_engine.hpp"

namespace qel::host {

namespace {

// An EBCDIC set with the standard line ends: 0x15 NEL and 0x25 LF, both ways.
bool has_ebcdic_line_ends(const ces_instance* ces) {
  if (codec_of(ces) != codec::table8) return false;
  auto* t = static_cast<const charset_table*>(ces->state);
  return t->code_bits == 8 && t->map_to_ucs(0x15) == 0x85 && t->map_to_ucs(0x25) == 0x0A &&
         t->map_from_ucs(0x85) == 0x15 && t->map_from_ucs(0x0A) == 0x25;
}

inline unsigned char swapped_lfnl(unsigned char b) {
  return b == 0x15 ? 0x25 : b == 0x25 ? 0x15 : b;
}

// The two EBCDIC line ends traded: the swapping side's bytes 0x15 and 0x25 change places on
// their way in or out, around the loop picked for the pair. Both sets read and write one byte
// per character, so bytes and characters count alike and every answer of the loop (errors,
// replacements, the fast paths) stays the same, only on the traded bytes.
int run_swapped(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                size_t max_chars) {
  unsigned char* written = s.op;
  int err = 0;
  if (!cd->swap_from) {
    err = cd->inner(cd, s, flags, st, max_chars);
  } else {
    unsigned char buf[4096];
    while (s.ileft > 0 && max_chars > 0) {
      size_t n = std::min({s.ileft, sizeof buf, max_chars});
      for (size_t i = 0; i < n; ++i) buf[i] = swapped_lfnl(s.ip[i]);
      io t{buf, n, s.op, s.oleft};
      err = cd->inner(cd, t, flags, st, n);
      size_t used = size_t(t.ip - buf);
      s.ip += used;
      s.ileft -= used;
      s.op = t.op;
      s.oleft = t.oleft;
      max_chars -= used;
      if (err || used < n) break;
    }
  }
  if (cd->swap_to)
    for (unsigned char* p = written; p < s.op; ++p) *p = swapped_lfnl(*p);
  return err;
}

}  // namespace

void set_line_end_swap(qel_iconv_converter* cd, bool swap) {
  if (!cd->inner) cd->inner = cd->run;
  cd->swap_from = swap && has_ebcdic_line_ends(cd->from);
  cd->swap_to = swap && has_ebcdic_line_ends(cd->to);
  // An SO/SI side trades them in its engine, in the single-byte state only: between SO and SI
  // the two bytes are halves of pairs.
  for (ces_instance* side : {cd->from, cd->to})
    if (sosi::is_sosi(side)) sosi::set_swap(side, swap && sosi::has_ebcdic_line_ends(side));
  cd->run = cd->swap_from || cd->swap_to ? run_swapped : cd->inner;
}

}  // namespace qel::host
