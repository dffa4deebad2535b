// SPDX-License-Identifier: MIT
// The SO/SI engine: IBM's double-byte EBCDIC pages as one algorithm over a scheme's
// description (sosi.h) and its 16-bit table. A text starts in the single-byte state; SO and SI
// are state alone, read in either state (a second SO or SI changes nothing). Between them a
// byte outside the pair range is invalid alone, a lead whose next byte is outside it too is
// invalid alone (the next byte, an SI or a line end, is read again), and a pair without a value
// is invalid as a whole; a pair that reads as two values gives them by two calls. The writer
// shifts only where the next character needs the other state and ends every text in the
// single-byte state, the shortest form the peers write; it joins the two values of such a pair
// back into its code, holding the first until the next value (or the end of the text) decides.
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

uint32_t pointer_of(const sosi_state& st, uint32_t u);

bool build(sosi_state& st, const sosi_scheme& s, const pointer_table& index) {
  st.index = &index;
  st.scheme = &s;
  if ((s.encode_count && !s.encodes) || (s.pair_count && !s.pairs)) return false;
  if (s.first > s.last || s.shift_out == s.shift_in || index.count < 256) return false;
  for (unsigned char b : {s.shift_out, s.shift_in})
    if ((b >= s.first && b <= s.last) || (b < index.count && index.to_ucs[b] != UCS_BAD_CHAR))
      return false;  // a shift is never a character nor half of one
  st.shift_out = s.shift_out;
  st.shift_in = s.shift_in;
  st.first = s.first;
  st.last = s.last;
  st.per_lead = uint32_t(s.last - s.first + 1);
  st.div_magic = uint32_t(0xFFFFFFFFu / st.per_lead + 1);
  if (256 + st.per_lead * st.per_lead < index.count) return false;
  for (uint32_t i = 0; i < s.encode_count; ++i)
    if (s.encodes[i].pointer >= index.count || (i && s.encodes[i - 1].ucs >= s.encodes[i].ucs))
      return false;
  auto mark = [&](uint32_t u) {
    if (u <= 0xFFFF) st.special[u >> 6] |= uint64_t(1) << (u & 63);
  };
  for (uint32_t i = 0; i < s.encode_count; ++i) mark(s.encodes[i].ucs);
  // A two-value pair is a hole in the table, and its first value is written alone too.
  for (uint32_t i = 0; i < s.pair_count; ++i) {
    const sosi_pair& q = s.pairs[i];
    mark(q.first);
    if (q.pointer < 256 || (q.pointer < index.count && index.to_ucs[q.pointer] != UCS_BAD_CHAR) ||
        q.pointer >= 256 + st.per_lead * st.per_lead || pointer_of(st, q.first) == UCS_BAD_CHAR)
      return false;
  }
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

// Appends the bytes of `pointer` to b[*n], after the shift it needs from `*shifted`, which it
// updates.
void append(const sosi_state& st, uint32_t pointer, uint32_t* shifted, unsigned char* b,
            uint32_t* n) {
  const bool pair = pointer >= 256;
  if (pair != bool(*shifted)) b[(*n)++] = pair ? st.shift_out : st.shift_in;
  if (pair) {
    const uint32_t q = (pointer - 256) / st.per_lead;
    b[(*n)++] = static_cast<unsigned char>(st.first + q);
    b[(*n)++] = static_cast<unsigned char>(st.first + (pointer - 256 - q * st.per_lead));
  } else {
    b[(*n)++] = swapped(st, static_cast<unsigned char>(pointer));
  }
  *shifted = pair;
}

// The pair of `first` and `second`, or with `any_second` the first pair of `first`; or null.
const sosi_pair* pair_of(const sosi_state& st, uint32_t first, uint32_t second,
                         bool any_second = false) {
  const sosi_scheme& s = *st.scheme;
  for (uint32_t i = 0; i < s.pair_count; ++i)
    if (s.pairs[i].first == first && (any_second || s.pairs[i].second == second))
      return &s.pairs[i];
  return nullptr;
}

// Writes b[0..n) if it fits and then takes `shifted` and `held` as the new state; else 0.
int commit(sosi_state& st, unsigned char** out, uint32_t* out_left, const unsigned char* b,
           uint32_t n, uint32_t shifted, uint32_t held) {
  if (!engine::put(out, out_left, b, n)) return 0;
  st.now.shifted = shifted;
  st.now.held = held;
  return 1;
}

// One character that is no shift, in the shift state `shifted`: the slot's answer (module.h).
// `half` says the first value of a two-value pair is out; *first_out is set when this call
// gives out a first value.
uint32_t read_one(const sosi_state& st, uint32_t shifted, const unsigned char** in,
                  uint32_t* in_left, bool half, bool* first_out) {
  const unsigned char* p = *in;
  const unsigned char b = p[0];
  const uint32_t* to_ucs = st.index->to_ucs;
  if (!shifted) return take(in, in_left, 1, to_ucs[swapped(st, b)]);
  auto in_pair = [&](unsigned char c) { return c >= st.first && c <= st.last; };
  if (!in_pair(b)) return take(in, in_left, 1, UCS_BAD_CHAR);
  if (*in_left < 2) return UCS_NO_CHAR;
  if (!in_pair(p[1])) return take(in, in_left, 1, UCS_BAD_CHAR);
  const uint32_t pointer = 256 + uint32_t(b - st.first) * st.per_lead + uint32_t(p[1] - st.first);
  const uint32_t v = pointer < st.index->count ? to_ucs[pointer] : UCS_BAD_CHAR;
  if (v == UCS_BAD_CHAR)
    for (uint32_t i = 0; i < st.scheme->pair_count; ++i) {
      const sosi_pair& q = st.scheme->pairs[i];
      if (q.pointer != pointer) continue;
      if (!half) {  // the first value; the bytes stay for the call that gives the second
        *first_out = true;
        return q.first;
      }
      return take(in, in_left, 2, q.second);
    }
  return take(in, in_left, 2, v);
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
  unsigned char b[8];
  uint32_t n = 0, shifted = st.now.shifted;
  // A held first value: joined with this one into their pair's code, or written alone first.
  if (const uint32_t held = st.now.held) {
    if (const sosi_pair* q = ucs == UCS_NO_CHAR ? nullptr : pair_of(st, held, ucs)) {
      append(st, q->pointer, &shifted, b, &n);
      return commit(st, out, out_left, b, n, shifted, 0);
    }
    append(st, pointer_of(st, held), &shifted, b, &n);
  }
  if (ucs == UCS_NO_CHAR) {  // the end of a text is in the single-byte state
    if (shifted) b[n++] = st.shift_in;
    return commit(st, out, out_left, b, n, 0, 0);
  }
  if (ucs <= 0x10FFFF && pair_of(st, ucs, 0, true))
    return commit(st, out, out_left, b, n, shifted, ucs);
  const uint32_t p = ucs > 0x10FFFF ? UCS_BAD_CHAR : pointer_of(st, ucs);
  if (p == UCS_BAD_CHAR) {  // the held value goes out before the error
    if (n && !commit(st, out, out_left, b, n, shifted, 0)) return 0;
    return -1;
  }
  append(st, p, &shifted, b, &n);
  return commit(st, out, out_left, b, n, shifted, 0);
}

QEL_API uint32_t qel_iconv_sosi_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                               uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  sosi_state& st = state_of(ces);
  const unsigned char* p = *in;
  const unsigned char b = p[0];
  if (b == st.shift_out || b == st.shift_in) {
    st.now.half = 0;
    st.now.shifted = b == st.shift_out;
    return take(in, in_left, 1, UCS_STATE_ONLY);
  }
  const bool half = st.now.half;
  bool first = false;
  const uint32_t v = read_one(st, st.now.shifted, in, in_left, half, &first);
  st.now.half = first;
  return v;
}

}  // extern "C"
