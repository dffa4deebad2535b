// SPDX-License-Identifier: MIT
// The combining engine: the sets whose accented letters are a combining mark and a letter, as
// one algorithm over a scheme's description (combining.h). A pair the scheme lists reads as
// one character; anything else is read byte by byte. Writing takes a value's bytes from the
// scheme's list, which holds the single bytes and the pairs (base and marks) alike.
//
// The marks after a base (CP1255, CP1258, TCVN) cannot be known to be over until a byte that
// takes none is seen, so a base at the end of the input is consumed and held in the state,
// as the system iconv holds it, rather than answered "incomplete": an iconv(3) caller that
// hands over a whole text ending in a letter must not be told the text is cut. The held value
// goes out before the next bytes, or at the end of the text, when the host calls the decoder
// with a null input.
#include <qeliconv/combining.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine.hpp"
#include "internal.hpp"

namespace {

namespace engine = qel::host::engine;
using engine::take;

constexpr uint32_t held_flag = 0x80000000u;

struct combining_state {
  // 0, or held_flag | the value read so far of a base the input ended after; the only field
  // that changes.
  uint32_t held;
  const combining_scheme* scheme;
};

combining_state& state_of(ces_instance* ces) { return *engine::state_of<combining_state>(ces); }

const combining_pair* find_pair(const combining_scheme& s, uint32_t first, uint32_t second) {
  const combining_pair* end = s.pairs + s.pair_count;
  const combining_pair* p =
      std::lower_bound(s.pairs, end, first, [&](const combining_pair& e, uint32_t f) {
        return e.first < f || (e.first == f && e.second < second);
      });
  return p != end && p->first == first && p->second == second ? p : nullptr;
}

// Whether a pair starts with `first`: a value that may still take a mark.
bool takes_marks(const combining_scheme& s, uint32_t first) {
  const combining_pair* end = s.pairs + s.pair_count;
  const combining_pair* p = std::lower_bound(
      s.pairs, end, first, [](const combining_pair& e, uint32_t f) { return e.first < f; });
  return p != end && p->first == first;
}

bool valid(const combining_scheme& s) {
  if (s.order > COMBINING_MARK_AFTER || !s.bytes || (s.pair_count && !s.pairs) ||
      (s.write_count && !s.writes))
    return false;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = s.bytes[i];
    if (v == COMBINING_DIACRITIC ? s.order != COMBINING_MARK_FIRST
                                 : v != COMBINING_INVALID && v > 0x10FFFF)
      return false;
  }
  for (uint32_t i = 0; i < s.pair_count; ++i) {
    const combining_pair& p = s.pairs[i];
    if (p.ucs > 0x10FFFF || p.second > 0xFF || (held_flag & p.first)) return false;
    if (s.order == COMBINING_MARK_FIRST &&
        (p.first > 0xFF || s.bytes[p.first] != COMBINING_DIACRITIC))
      return false;
    if (i && (s.pairs[i - 1].first > p.first ||
              (s.pairs[i - 1].first == p.first && s.pairs[i - 1].second >= p.second)))
      return false;
  }
  for (uint32_t i = 0; i < s.write_count; ++i) {
    const combining_write& w = s.writes[i];
    if (w.length < 1 || w.length > 3 || (i && s.writes[i - 1].ucs >= w.ucs)) return false;
  }
  return true;
}

// Diacritic first: a diacritic byte and the byte after it, or one byte.
uint32_t read_mark_first(const combining_scheme& s, const unsigned char** in, uint32_t* in_left) {
  const unsigned char* p = *in;
  uint32_t v = s.bytes[p[0]];
  if (v != COMBINING_DIACRITIC)
    return take(in, in_left, 1, v == COMBINING_INVALID ? UCS_BAD_CHAR : v);
  if (*in_left < 2) return UCS_NO_CHAR;
  // A diacritic before a byte it does not combine with is invalid; that byte is read again.
  const combining_pair* pair = find_pair(s, p[0], p[1]);
  return pair ? take(in, in_left, 2, pair->ucs) : take(in, in_left, 1, UCS_BAD_CHAR);
}

// Mark after: a base and the marks after it that its pairs take.
uint32_t read_mark_after(combining_state& st, const unsigned char** in, uint32_t* in_left) {
  const combining_scheme& s = *st.scheme;
  const unsigned char* p = *in;
  const uint32_t n = *in_left;
  uint32_t value, used = 0;
  if (st.held) {
    if (n == 0 && *in) return UCS_NO_CHAR;  // more may come; a null input is the text's end
    value = st.held & ~held_flag;
  } else {
    if (n == 0) return UCS_NO_CHAR;
    value = s.bytes[p[0]];
    if (value == COMBINING_INVALID) return take(in, in_left, 1, UCS_BAD_CHAR);
    used = 1;
  }
  for (; used < n; ++used) {
    const combining_pair* pair = find_pair(s, value, p[used]);
    if (!pair) break;
    value = pair->ucs;
  }
  if (n > 0 && used == n && takes_marks(s, value)) {  // the next bytes may still belong to it
    st.held = held_flag | value;
    return take(in, in_left, used, UCS_STATE_ONLY);
  }
  st.held = 0;
  return take(in, in_left, used, value);
}

}  // namespace

extern "C" {

QEL_API int qel_iconv_combining_open(ces_instance* ces, const void*) {
  const combining_scheme* s = engine::scheme_record<combining_scheme>(ces);
  if (!s || !valid(*s) || qel::host::need_table(ces, 0)) return EINVAL;
  qel_iconv_ces_holds_values(ces);
  return engine::open<combining_state, &combining_state::held>(ces, [&](combining_state& st) {
    st.scheme = s;
    return true;
  });
}

QEL_API int qel_iconv_combining_close(ces_instance* ces) {
  return engine::close<combining_state>(ces);
}

QEL_API void qel_iconv_combining_reset(ces_instance* ces) { state_of(ces).held = 0; }

QEL_API int qel_iconv_combining_convert_from_ucs(ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing held on the writing side
  const combining_scheme& s = *state_of(ces).scheme;
  const combining_write* end = s.writes + s.write_count;
  const combining_write* w = std::lower_bound(
      s.writes, end, ucs, [](const combining_write& e, uint32_t u) { return e.ucs < u; });
  if (w == end || w->ucs != ucs) return -1;
  return engine::put(out, out_left, w->bytes, w->length);
}

QEL_API uint32_t qel_iconv_combining_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                    uint32_t* in_left) {
  combining_state& st = state_of(ces);
  if (st.scheme->order == COMBINING_MARK_AFTER) return read_mark_after(st, in, in_left);
  if (*in_left == 0) return UCS_NO_CHAR;
  return read_mark_first(*st.scheme, in, in_left);
}

}  // extern "C"
