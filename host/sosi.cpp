// SPDX-License-Identifier: MIT
// The SO/SI engine: IBM's double-byte EBCDIC pages as one algorithm over a scheme's
// description (sosi.h) and its 16-bit table. A text starts in the single-byte state; SO and SI
// are state alone, read in either state (a second SO or SI changes nothing). Between them a
// byte outside the pair range is invalid alone, a lead whose next byte is outside it too is
// invalid alone (the next byte, an SI or a line end, is read again), and a pair without a value
// is invalid as a whole. The writer shifts only where the next character needs the other state
// and ends every text in the single-byte state, the shortest form the peers write.
#include <qeliconv/host.h>
#include <qeliconv/module.h>
#include <qeliconv/sosi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine.hpp"
#include "internal.hpp"
#include "sosi_engine.hpp"

namespace {

using namespace qel::host::sosi;

namespace engine = qel::host::engine;
using engine::take;

sosi_state& state_of(ces_instance* ces) { return *engine::state_of<sosi_state>(ces); }

inline unsigned char swapped(const sosi_state& st, unsigned char b) {
  if (!st.swap_lfnl) return b;
  return b == 0x15 ? 0x25 : b == 0x25 ? 0x15 : b;
}

bool build(sosi_state& st, const sosi_scheme& s, const pointer_table& index) {
  st.index = &index;
  st.scheme = &s;
  if (s.encode_count && !s.encodes) return false;
  if (s.first > s.last || s.shift_out == s.shift_in) return false;
  for (unsigned char b : {s.shift_out, s.shift_in})
    if ((b >= s.first && b <= s.last) || (b < index.count && index.to_ucs[b] != UCS_BAD_CHAR))
      return false;  // a shift is never a character nor half of one
  st.shift_out = s.shift_out;
  st.shift_in = s.shift_in;
  st.first = s.first;
  st.last = s.last;
  st.per_lead = uint32_t(s.last - s.first + 1);
  if (256 + st.per_lead * st.per_lead < index.count) return false;
  for (uint32_t i = 0; i < s.encode_count; ++i)
    if (s.encodes[i].pointer >= index.count || (i && s.encodes[i - 1].ucs >= s.encodes[i].ucs))
      return false;
  return true;
}

// The pointer `u` is written by, or UCS_BAD_CHAR.
uint32_t pointer_of(const sosi_state& st, uint32_t u) {
  const sosi_scheme& s = *st.scheme;
  const sosi_encode* e =
      std::lower_bound(s.encodes, s.encodes + s.encode_count, u,
                       [](const sosi_encode& x, uint32_t v) { return x.ucs < v; });
  if (e != s.encodes + s.encode_count && e->ucs == u) return e->pointer;
  const pointer_table& index = *st.index;
  if (u >> 8 >= index.page_count) return UCS_BAD_CHAR;
  const uint16_t* page = index.from_ucs[u >> 8];
  return page ? page[u & 0xFF] : UCS_BAD_CHAR;
}

}  // namespace

namespace qel::host::sosi {

bool is_sosi(const ces_instance* ces) {
  return ces && ops_of(ces)->decode == &qel_iconv_sosi_convert_to_ucs;
}

bool has_ebcdic_line_ends(const ces_instance* ces) {
  if (!is_sosi(ces)) return false;
  const auto& st = *engine::state_of<sosi_state>(ces);
  const pointer_table& index = *st.index;
  auto lowest = [&](uint32_t u) {
    return index.from_ucs[u >> 8] ? index.from_ucs[u >> 8][u & 0xFF] : UCS_BAD_CHAR;
  };
  return index.to_ucs[0x15] == 0x85 && index.to_ucs[0x25] == 0x0A && lowest(0x85) == 0x15 &&
         lowest(0x0A) == 0x25;
}

void set_swap(ces_instance* ces, bool swap) { state_of(ces).swap_lfnl = swap; }

}  // namespace qel::host::sosi

extern "C" {

QEL_API int qel_iconv_sosi_open(ces_instance* ces, const void*) {
  const auto* scheme = engine::scheme_record<sosi_scheme>(ces);
  const charset_table* table = qel::host::need_table(ces, 0);
  if (!scheme || !table || table->code_bits != 16 || qel::host::need_table(ces, 1)) return EINVAL;
  const auto& index = *static_cast<const pointer_table*>(table->to_ucs);
  return engine::open<sosi_state, &sosi_state::now>(
      ces, [&](sosi_state& st) { return build(st, *scheme, index); });
}

QEL_API int qel_iconv_sosi_close(ces_instance* ces) { return engine::close<sosi_state>(ces); }

QEL_API void qel_iconv_sosi_reset(ces_instance* ces) { state_of(ces).now = {}; }

QEL_API int qel_iconv_sosi_convert_from_ucs(ces_instance* ces, uint32_t ucs, unsigned char** out,
                                            uint32_t* out_left) {
  sosi_state& st = state_of(ces);
  unsigned char b[3];
  if (ucs == UCS_NO_CHAR) {  // the end of a text is in the single-byte state
    if (!st.now.shifted) return 1;
    b[0] = st.shift_in;
    if (!engine::put(out, out_left, b, 1)) return 0;
    st.now.shifted = 0;
    return 1;
  }
  if (ucs > 0x10FFFF) return -1;
  const uint32_t p = pointer_of(st, ucs);
  if (p == UCS_BAD_CHAR) return -1;
  uint32_t n = 0;
  const bool pair = p >= 256;
  if (pair != bool(st.now.shifted)) b[n++] = pair ? st.shift_out : st.shift_in;
  if (pair) {
    const uint32_t q = (p - 256) / st.per_lead;
    b[n++] = static_cast<unsigned char>(st.first + q);
    b[n++] = static_cast<unsigned char>(st.first + (p - 256 - q * st.per_lead));
  } else {
    b[n++] = swapped(st, static_cast<unsigned char>(p));
  }
  if (!engine::put(out, out_left, b, n)) return 0;
  st.now.shifted = pair;
  return 1;
}

QEL_API uint32_t qel_iconv_sosi_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                               uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  sosi_state& st = state_of(ces);
  const unsigned char* p = *in;
  const unsigned char b = p[0];
  if (b == st.shift_out || b == st.shift_in) {
    st.now.shifted = b == st.shift_out;
    return take(in, in_left, 1, UCS_STATE_ONLY);
  }
  const uint32_t* to_ucs = st.index->to_ucs;
  if (!st.now.shifted) return take(in, in_left, 1, to_ucs[swapped(st, b)]);
  auto in_pair = [&](unsigned char c) { return c >= st.first && c <= st.last; };
  if (!in_pair(b)) return take(in, in_left, 1, UCS_BAD_CHAR);
  if (*in_left < 2) return UCS_NO_CHAR;
  if (!in_pair(p[1])) return take(in, in_left, 1, UCS_BAD_CHAR);
  const uint32_t pointer = 256 + uint32_t(b - st.first) * st.per_lead + uint32_t(p[1] - st.first);
  return take(in, in_left, 2, pointer < st.index->count ? to_ucs[pointer] : UCS_BAD_CHAR);
}

}  // extern "C"
