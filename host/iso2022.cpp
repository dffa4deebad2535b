// SPDX-License-Identifier: MIT
// The ISO 2022 engine (7-bit, RFC 1922 style): sets from the scheme's `needs` list with
// their iso2022_designation records, the initial designations from its iso2022_initial.
//
// Writer: a set is designated before its first character on each line; G1 characters are
// written shifted out, each G2 character behind ESC N and each G3 character behind ESC O;
// SI comes before CR, LF, any G0 character and the end of the text, and the designations
// are forgotten at each line end. G1 is re-designated only while shifted in (SI, escape,
// SO): some readers refuse a designation of G1 while it is invoked. A set designated at the
// head of the text (RFC 1557) is written once, before the text's first byte, and lasts until
// the end of the text.
//
// G0 may hold other sets than the first (ISO-2022-JP-2's): they are designated before their
// first character, and the first is designated again before CR, LF and the end of the text.
// The set in G0 is kept while it has the characters that follow.
//
// Reader: follows designations (anywhere), SO, SI, ESC N and ESC O; a designation or shift
// is consumed alone (UCS_STATE_ONLY), so that an error after it points at the bad byte and a
// text may end with one.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine.hpp"
#include "internal.hpp"
#include "iso2022_engine.hpp"
#include "table94.hpp"

namespace {

using namespace qel::host::iso2022;
namespace engine = qel::host::engine;
using engine::take;

iso2022_state& state_of(ces_instance* ces) { return *engine::state_of<iso2022_state>(ces); }

bool is_graphic(unsigned b) { return b >= 0x21 && b <= 0x7E; }

// The element G0..G3 a set of shift `shift` is designated to.
int slot_of(int32_t shift) {
  switch (shift) {
    case ISO2022_SHIFT_G0:
      return 0;
    case ISO2022_SHIFT_SO:
    case ISO2022_SHIFT_SO_HEAD:
      return 1;
    case ISO2022_SHIFT_SS2:
      return 2;
    default:
      return 3;
  }
}

// Fills the block from the `needs` list and the initial designations; false for records the
// engine cannot drive.
bool build(iso2022_state& st, ces_instance* ces, const module_need* needs,
           const iso2022_initial& init) {
  int n = 0, g0_sets = 0;
  st.head = -1;
  for (; needs[n].kind || needs[n].name || needs[n].extra; ++n) {
    if (n == max_sets) return false;
    const charset_table* table = qel::host::need_table(ces, n);
    const auto* rec = static_cast<const iso2022_designation*>(needs[n].extra);
    if (!table || !rec || !rec->escape) return false;
    set_info& s = st.sets[n];
    s.table = table;
    s.shift = rec->shift & ~ISO2022_UPPER_HALF;
    s.upper = (rec->shift & ISO2022_UPPER_HALF) != 0;
    s.bytes = table->code_bits >= 14 ? 2 : 1;
    s.escape_len = rec->escape_len;
    if (rec->escape_len < 0 || rec->escape_len > max_escape ||
        std::strlen(rec->escape) != static_cast<size_t>(rec->escape_len))
      return false;
    std::memcpy(s.escape, rec->escape, rec->escape_len);
    // An escape designates: ESC, then not a single shift.
    const bool designated = rec->escape_len >= 3 && rec->escape[0] == esc &&
                            rec->escape[1] != ss2 && rec->escape[1] != ss3;
    if ((rec->shift & ~(ISO2022_UPPER_HALF | 7)) != 0) return false;
    if (s.bytes == 2 && (s.upper || !qel::host::table94::usable(table))) return false;
    if (s.upper && table->code_bits != 8) return false;
    switch (s.shift) {
      case ISO2022_SHIFT_G0:
        // The first G0 set is the text's from the start; the others need an escape.
        if (n == 0 ? s.bytes == 2 || s.upper : !designated) return false;
        ++g0_sets;
        break;
      case ISO2022_SHIFT_SO_HEAD:
        if (st.head >= 0) return false;
        st.head = n;
        [[fallthrough]];
      case ISO2022_SHIFT_SO:
        // The converter's inline steps read G1 as a 14-bit table.
        if (!designated || table->code_bits != 14) return false;
        break;
      case ISO2022_SHIFT_SS2:
      case ISO2022_SHIFT_SS3:
        if (!designated || (s.bytes == 1 && !s.upper)) return false;
        break;
      default:
        return false;
    }
  }
  for (int g = 0; g < 4; ++g) {
    int32_t i = init.g[g];
    if (i < -1 || i >= n) return false;
    if (i >= 0 && slot_of(st.sets[i].shift) != g) return false;
    st.initial.g[g] = static_cast<int8_t>(i);
  }
  // The text starts in the first set, which has an escape to return to where G0 changes. The
  // reader holds a head set in G1 from the start; the writer owes its escape.
  if (st.initial.g[0] != 0 || (g0_sets > 1 && st.sets[0].escape_len == 0)) return false;
  if (st.head >= 0 && st.initial.g[1] != st.head) return false;
  st.initial.shifted = 0;
  st.initial.head = st.head >= 0;
  st.count = n;
  st.now = st.initial;
  return true;
}

// The code of `ucs` in set `i` as it stands in the stream (one byte, or two in the high and
// low byte), or UCS_BAD_CHAR.
uint16_t stream_code(const iso2022_state& st, int i, uint32_t ucs) {
  const set_info& s = st.sets[i];
  if (s.bytes == 2) return qel::host::table94::from_ucs(s.table, ucs);
  uint16_t c = ucs <= 0xFFFF ? s.table->map_from_ucs(static_cast<uint16_t>(ucs)) : UCS_BAD_CHAR;
  if (s.upper) {
    // 96 characters behind a single shift, 94 in G0.
    const unsigned low = s.shift == ISO2022_SHIFT_G0 ? 0xA1 : 0xA0;
    const unsigned high = s.shift == ISO2022_SHIFT_G0 ? 0xFE : 0xFF;
    return c >= low && c <= high ? uint16_t(c & 0x7F) : uint16_t(UCS_BAD_CHAR);
  }
  // ESC, SO and SI written as characters would change the reader's state; a G0 set the text
  // does not start with has only its graphic characters, the controls being the first's.
  if (c >= 0x80 || c == esc || c == so || c == si) return UCS_BAD_CHAR;
  return i == 0 || is_graphic(c) ? c : uint16_t(UCS_BAD_CHAR);
}

// The set to write `ucs` from and its code, or -1: the set in G0 if it has it (ASCII's
// characters are written as ASCII even where a two-byte set repeats them, as ISO-IR-165
// does its tilde), else the set in G1, else an upper half in G2, else the first set in list
// order that has it.
int choose_set(const iso2022_state& st, uint32_t ucs, uint16_t* code) {
  auto fits = [&](int i) {
    *code = stream_code(st, i, ucs);
    return *code != UCS_BAD_CHAR;
  };
  if (fits(st.now.g[0])) return st.now.g[0];
  if (st.now.g[1] >= 0 && fits(st.now.g[1])) return st.now.g[1];
  // An upper half in G2 costs two bytes a character and leaves G0 as it is, so it is kept
  // too, as the system's ISO-2022-JP-2 keeps it; a two-byte set in G2 is not (its
  // ISO-2022-CN does not).
  const int g2 = st.now.g[2];
  if (g2 >= 0 && st.sets[g2].bytes == 1 && fits(g2)) return g2;
  for (int i = 0; i < st.count; ++i)
    if (fits(i)) return i;
  return -1;
}

}  // namespace

extern "C" {

QEL_API int qel_iconv_iso2022_open(ces_instance* ces, const void*) {
  const module_need* needs = engine::needs_of(ces);
  const auto* init = engine::scheme_record<iso2022_initial>(ces);
  if (!needs || !init) return EINVAL;
  return engine::open<iso2022_state, &iso2022_state::now>(
      ces, [&](iso2022_state& st) { return build(st, ces, needs, *init); });
}

QEL_API int qel_iconv_iso2022_close(ces_instance* ces) { return engine::close<iso2022_state>(ces); }

QEL_API void qel_iconv_iso2022_reset(ces_instance* ces) {
  if (auto* st = engine::state_of<iso2022_state>(ces)) st->now = st->initial;
}

QEL_API int qel_iconv_iso2022_convert_from_ucs(ces_instance* ces, uint32_t ucs, unsigned char** out,
                                               uint32_t* out_left) {
  iso2022_state& st = state_of(ces);
  unsigned char buf[2 * max_escape + 8];
  int len = 0;
  dynamic_state next = st.now;

  auto put_head = [&] {
    if (!st.now.head || ucs == UCS_NO_CHAR) return;
    const set_info& h = st.sets[st.head];
    std::memcpy(buf + len, h.escape, h.escape_len);
    len += h.escape_len;
    next.head = 0;
  };
  auto put_bytes = [&](uint16_t code, int n) {
    if (n == 2) buf[len++] = static_cast<unsigned char>(code >> 8);
    buf[len++] = static_cast<unsigned char>(code & 0xFF);
  };
  if (ucs == UCS_NO_CHAR || ucs == '\r' || ucs == '\n') {
    put_head();
    if (st.now.shifted) buf[len++] = si;
    if (st.now.g[0] != st.initial.g[0]) {  // back to the first G0 set
      const set_info& s0 = st.sets[st.initial.g[0]];
      std::memcpy(buf + len, s0.escape, s0.escape_len);
      len += s0.escape_len;
    }
    if (ucs != UCS_NO_CHAR) buf[len++] = static_cast<unsigned char>(ucs);
    // A new line, or the end of the text, starts over; a head designation lasts the text.
    uint8_t head = ucs == UCS_NO_CHAR ? st.initial.head : next.head;
    next = st.initial;
    next.head = head;
  } else {
    if (ucs >= UCS_BAD_CHAR && (ucs <= 0xFFFF || ucs > 0x10FFFF)) return -1;
    uint16_t code = 0;
    int i = choose_set(st, ucs, &code);
    if (i < 0) return -1;
    put_head();
    const set_info& s = st.sets[i];
    auto put_escape = [&] {
      std::memcpy(buf + len, s.escape, s.escape_len);
      len += s.escape_len;
    };
    switch (s.shift) {
      case ISO2022_SHIFT_G0:
        if (st.now.shifted) buf[len++] = si;
        if (st.now.g[0] != i) put_escape();
        next.shifted = 0;
        next.g[0] = static_cast<int8_t>(i);
        put_bytes(code, s.bytes);
        break;
      case ISO2022_SHIFT_SO:
      case ISO2022_SHIFT_SO_HEAD:
        if (st.now.g[1] != i) {
          if (st.now.shifted) buf[len++] = si;
          put_escape();
          buf[len++] = so;
        } else if (!st.now.shifted) {
          buf[len++] = so;
        }
        next.g[1] = static_cast<int8_t>(i);
        next.shifted = 1;
        put_bytes(code, 2);
        break;
      case ISO2022_SHIFT_SS2:
      case ISO2022_SHIFT_SS3: {
        const int g = slot_of(s.shift);
        if (st.now.g[g] != i) put_escape();
        next.g[g] = static_cast<int8_t>(i);
        buf[len++] = esc;
        buf[len++] = g == 2 ? ss2 : ss3;
        put_bytes(code, s.bytes);
        break;
      }
    }
  }
  if (!engine::put(out, out_left, buf, static_cast<uint32_t>(len))) return 0;
  st.now = next;
  return 1;
}

QEL_API uint32_t qel_iconv_iso2022_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                  uint32_t* in_left) {
  iso2022_state& st = state_of(ces);
  const unsigned char* p = *in;
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  dynamic_state& now = st.now;
  auto two_byte = [&](int set, uint32_t at) -> uint32_t {
    // The character's two bytes at `at`; a byte that cannot be its second ends the
    // invalid character before it.
    if (at + 1 >= left) return UCS_NO_CHAR;
    if (!is_graphic(p[at + 1])) return take(in, in_left, at + 1, UCS_BAD_CHAR);
    return take(in, in_left, at + 2,
                qel::host::table94::to_ucs(st.sets[set].table, p[at], p[at + 1]));
  };

  const unsigned b = p[0];
  if (b == si) {
    now.shifted = 0;
    return take(in, in_left, 1, UCS_STATE_ONLY);
  }
  if (b == so) {
    if (now.g[1] < 0) return take(in, in_left, 1, UCS_BAD_CHAR);
    now.shifted = 1;
    return take(in, in_left, 1, UCS_STATE_ONLY);
  }
  if (b == esc) {
    if (left < 2) return UCS_NO_CHAR;
    if (p[1] == ss2 || p[1] == ss3) {  // one character of G2 or G3
      const int g = p[1] == ss2 ? 2 : 3;
      if (now.g[g] < 0) return take(in, in_left, 2, UCS_BAD_CHAR);
      if (left < 3) return UCS_NO_CHAR;
      const set_info& s = st.sets[now.g[g]];
      if (s.bytes == 1) {  // an upper half of 96: 0x20..0x7F
        if (p[2] < 0x20 || p[2] >= 0x80) return take(in, in_left, 2, UCS_BAD_CHAR);
        return take(in, in_left, 3, s.table->map_to_ucs(static_cast<uint16_t>(p[2] | 0x80)));
      }
      if (!is_graphic(p[2])) return take(in, in_left, 2, UCS_BAD_CHAR);
      return two_byte(now.g[g], 2);
    }
    int match = -1;
    bool partial = false;
    for (int i = 0; i < st.count; ++i) {
      const set_info& s = st.sets[i];
      if (s.escape_len == 0) continue;
      uint32_t n = left < uint32_t(s.escape_len) ? left : uint32_t(s.escape_len);
      if (std::memcmp(p, s.escape, n) != 0) continue;
      if (n < uint32_t(s.escape_len)) {
        partial = true;
      } else {
        match = i;
        break;
      }
    }
    if (match < 0) {
      if (partial) return UCS_NO_CHAR;
      return take(in, in_left, 1, UCS_BAD_CHAR);  // an escape sequence of no set here
    }
    now.g[slot_of(st.sets[match].shift)] = static_cast<int8_t>(match);
    return take(in, in_left, uint32_t(st.sets[match].escape_len), UCS_STATE_ONLY);
  }
  if (b >= 0x80) return take(in, in_left, 1, UCS_BAD_CHAR);
  if (now.shifted && is_graphic(b)) return two_byte(now.g[1], 0);
  const set_info& g0 = st.sets[now.g[0]];
  if (is_graphic(b) && now.g[0] != st.initial.g[0]) {
    if (g0.bytes == 2) return two_byte(now.g[0], 0);
    return take(in, in_left, 1,
                g0.table->map_to_ucs(static_cast<uint16_t>(g0.upper ? b | 0x80 : b)));
  }
  // Controls and space are the first G0 set's in any shift state and whatever G0 holds.
  return take(in, in_left, 1, st.sets[st.initial.g[0]].table->map_to_ucs(static_cast<uint16_t>(b)));
}

}  // extern "C"
