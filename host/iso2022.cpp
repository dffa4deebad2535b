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
// The set in G0 is kept while it has the characters that follow, but for a set marked
// ISO2022_IN_ORDER, which is taken only by its place in the list (Python's codecs).
//
// Reader: follows designations (anywhere), SO, SI, ESC N and ESC O; a designation or shift
// is consumed alone (UCS_STATE_ONLY), so that an error after it points at the bad byte and a
// text may end with one.
//
// A set's rules (ISO2022_RULES) may give codes that read as a base and a combining mark
// (JIS X 0213's): the reader hands out both by the second-value rule, and the writer holds a
// base back until the next value shows whether the two join into such a code, as the
// lead/trail engine does for JIS X 0213 in EUC and Shift_JIS. They may also name codes read
// but never written, and values written by a code that reads as another.
#include <qeliconv/host.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/module.h>

#include <algorithm>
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

// The code of `ucs` in set `i` as it stands in the stream (one byte, or two in the high and
// low byte), or UCS_BAD_CHAR.
uint16_t stream_code(const iso2022_state& st, int i, uint32_t ucs) {
  const set_info& s = st.sets[i];
  if (s.bytes == 2) {
    for (uint32_t k = 0; k < s.one_way_count; ++k)
      if (s.one_way[k].ucs == ucs) return s.one_way[k].code;
    uint16_t c = qel::host::table94::from_ucs(s.table, ucs);
    if (std::find(s.unwritten, s.unwritten + s.unwritten_count, c) !=
        s.unwritten + s.unwritten_count)
      return UCS_BAD_CHAR;
    return c;
  }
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

bool graphic_code(unsigned c) { return is_graphic(c >> 8) && is_graphic(c & 0xFF); }

// Takes a two-byte set's pairs and unwritten codes; false for ones the engine cannot use.
bool take_rules(iso2022_state& st, set_info& s, const iso2022_set_rules& r) {
  if ((r.pair_count && !r.pairs) || (r.unwritten_count && !r.unwritten) ||
      (r.one_way_count && !r.one_way))
    return false;
  for (uint32_t k = 0; k < r.pair_count; ++k) {
    const iso2022_pair& p = r.pairs[k];
    if (p.reserved || !graphic_code(p.code) || p.first == 0 || p.first > 0x10FFFF ||
        p.second > 0x10FFFF ||
        qel::host::table94::to_ucs(s.table, p.code >> 8, p.code & 0xFF) != UCS_BAD_CHAR)
      return false;
    uint32_t* end = st.firsts + st.first_count;
    uint32_t* at = std::lower_bound(st.firsts, end, p.first);
    if (at != end && *at == p.first) continue;
    if (st.first_count == max_firsts) return false;
    std::copy_backward(at, end, end + 1);
    *at = p.first;
    ++st.first_count;
  }
  for (uint32_t k = 0; k < r.unwritten_count; ++k)
    if (!graphic_code(r.unwritten[k])) return false;
  for (uint32_t k = 0; k < r.one_way_count; ++k)
    if (r.one_way[k].reserved || !graphic_code(r.one_way[k].code) || r.one_way[k].ucs > 0x10FFFF)
      return false;
  s.one_way = r.one_way;
  s.one_way_count = r.one_way_count;
  s.pairs = r.pairs;
  s.pair_count = r.pair_count;
  s.unwritten = r.unwritten;
  s.unwritten_count = r.unwritten_count;
  return true;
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
    constexpr int32_t flags = ISO2022_UPPER_HALF | ISO2022_IN_ORDER | ISO2022_RULES;
    s.shift = rec->shift & ~flags;
    s.upper = (rec->shift & ISO2022_UPPER_HALF) != 0;
    s.in_order = (rec->shift & ISO2022_IN_ORDER) != 0;
    s.bytes = table->code_bits >= 14 ? 2 : 1;
    s.escape_len = rec->escape_len;
    if (rec->escape_len < 0 || rec->escape_len > max_escape ||
        std::strlen(rec->escape) != static_cast<size_t>(rec->escape_len))
      return false;
    std::memcpy(s.escape, rec->escape, rec->escape_len);
    // An escape designates: ESC, then not a single shift.
    const bool designated = rec->escape_len >= 3 && rec->escape[0] == esc &&
                            rec->escape[1] != ss2 && rec->escape[1] != ss3;
    if ((rec->shift & ~(flags | 7)) != 0) return false;
    if (s.in_order && s.shift != ISO2022_SHIFT_G0) return false;
    if (s.bytes == 2 && (s.upper || !qel::host::table94::usable(table))) return false;
    if (rec->shift & ISO2022_RULES) {
      const auto* rules = static_cast<const iso2022_set_rules*>(needs[n].extra);
      // Pairs in G0 only: the inline steps write set 0 and G1 without holding a base.
      if (s.bytes != 2 || s.shift != ISO2022_SHIFT_G0 || !take_rules(st, s, *rules)) return false;
    }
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
  st.first_low = st.first_count ? st.firsts[0] : 1;
  st.first_high = st.first_count ? st.firsts[st.first_count - 1] : 0;
  for (int k = 0; k < st.first_count; ++k) st.first_bits |= uint64_t(1) << (st.firsts[k] & 63);
  // A held base falls back to a code of its own, which is not set 0's (the inline steps write
  // set 0's characters without holding them).
  for (int k = 0; k < st.first_count; ++k)
    if (stream_code(st, 0, st.firsts[k]) != UCS_BAD_CHAR || ![&] {
          for (int i = 0; i < n; ++i)
            if (stream_code(st, i, st.firsts[k]) != UCS_BAD_CHAR) return true;
          return false;
        }())
      return false;
  return true;
}

// The set to write from and its code, `code_in(i)` giving set i's code or UCS_BAD_CHAR, or
// -1: the set in G0 if it has it (but an ISO2022_IN_ORDER set; ASCII's characters are written
// as ASCII even where a two-byte set repeats them, as ISO-IR-165 does its tilde), else the set
// in G1, else an upper half in G2, else the first set in list order that has it.
template <class CodeIn>
int choose_set(const iso2022_state& st, const dynamic_state& now, CodeIn code_in, uint16_t* code) {
  auto fits = [&](int i) {
    *code = code_in(i);
    return *code != UCS_BAD_CHAR;
  };
  if (!st.sets[now.g[0]].in_order && fits(now.g[0])) return now.g[0];
  if (now.g[1] >= 0 && fits(now.g[1])) return now.g[1];
  // An upper half in G2 costs two bytes a character and leaves G0 as it is, so it is kept
  // too, as the system's ISO-2022-JP-2 keeps it; a two-byte set in G2 is not (its
  // ISO-2022-CN does not).
  const int g2 = now.g[2];
  if (g2 >= 0 && st.sets[g2].bytes == 1 && fits(g2)) return g2;
  for (int i = 0; i < st.count; ++i)
    if (fits(i)) return i;
  return -1;
}

// The code in set i of the pair `first`, `second`, or UCS_BAD_CHAR.
uint16_t pair_code(const iso2022_state& st, int i, uint32_t first, uint32_t second) {
  const set_info& s = st.sets[i];
  for (uint32_t k = 0; k < s.pair_count; ++k)
    if (s.pairs[k].first == first && s.pairs[k].second == second) return s.pairs[k].code;
  return UCS_BAD_CHAR;
}

bool is_first(const iso2022_state& st, uint32_t ucs) {
  if (ucs - st.first_low > st.first_high - st.first_low || !(st.first_bits >> (ucs & 63) & 1))
    return false;
  return std::binary_search(st.firsts, st.firsts + st.first_count, ucs);
}

// The bytes of one call: at most a held value and the value after it, each with its shifts
// and escapes.
struct output {
  unsigned char b[4 * max_escape + 16];
  int len = 0;
  void add(const unsigned char* p, int n) {
    std::memcpy(b + len, p, n);
    len += n;
  }
  void add(unsigned char c) { b[len++] = c; }
};

// The head designation where it is still owed, before the text's first byte.
void put_head(const iso2022_state& st, dynamic_state& now, output& o) {
  if (!now.head) return;
  const set_info& h = st.sets[st.head];
  o.add(h.escape, h.escape_len);
  now.head = 0;
}

// CR or LF, or for UCS_NO_CHAR the end of the text: SI, the first G0 set, and a fresh start.
void put_end(const iso2022_state& st, dynamic_state& now, uint32_t ucs, output& o) {
  if (ucs != UCS_NO_CHAR) put_head(st, now, o);
  if (now.shifted) o.add(si);
  if (now.g[0] != st.initial.g[0]) {  // back to the first G0 set
    const set_info& s0 = st.sets[st.initial.g[0]];
    o.add(s0.escape, s0.escape_len);
  }
  if (ucs != UCS_NO_CHAR) o.add(static_cast<unsigned char>(ucs));
  // A new line, or the end of the text, starts over; a head designation lasts the text.
  uint8_t head = ucs == UCS_NO_CHAR ? st.initial.head : now.head;
  now = st.initial;
  now.head = head;
}

// Set i's code, with the shifts and the escape the state asks for.
void put_code(const iso2022_state& st, dynamic_state& now, int i, uint16_t code, output& o) {
  put_head(st, now, o);
  const set_info& s = st.sets[i];
  auto put_bytes = [&](int n) {
    if (n == 2) o.add(static_cast<unsigned char>(code >> 8));
    o.add(static_cast<unsigned char>(code & 0xFF));
  };
  switch (s.shift) {
    case ISO2022_SHIFT_G0:
      if (now.shifted) o.add(si);
      if (now.g[0] != i) o.add(s.escape, s.escape_len);
      now.shifted = 0;
      now.g[0] = static_cast<int8_t>(i);
      put_bytes(s.bytes);
      break;
    case ISO2022_SHIFT_SO:
    case ISO2022_SHIFT_SO_HEAD:
      if (now.g[1] != i) {
        if (now.shifted) o.add(si);
        o.add(s.escape, s.escape_len);
        o.add(so);
      } else if (!now.shifted) {
        o.add(so);
      }
      now.g[1] = static_cast<int8_t>(i);
      now.shifted = 1;
      put_bytes(2);
      break;
    case ISO2022_SHIFT_SS2:
    case ISO2022_SHIFT_SS3: {
      const int g = slot_of(s.shift);
      if (now.g[g] != i) o.add(s.escape, s.escape_len);
      now.g[g] = static_cast<int8_t>(i);
      o.add(esc);
      o.add(g == 2 ? ss2 : ss3);
      put_bytes(s.bytes);
      break;
    }
  }
}

// One value alone, CR and LF included; false, with nothing added, for one no set has.
bool put_value(const iso2022_state& st, dynamic_state& now, uint32_t ucs, output& o) {
  if (ucs == '\r' || ucs == '\n') {
    put_end(st, now, ucs, o);
    return true;
  }
  if (ucs >= UCS_BAD_CHAR && (ucs <= 0xFFFF || ucs > 0x10FFFF)) return false;
  uint16_t code = 0;
  int i = choose_set(
      st, now, [&](int k) { return stream_code(st, k, ucs); }, &code);
  if (i < 0) return false;
  put_code(st, now, i, code, o);
  return true;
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
  output o;
  dynamic_state next = st.now;
  const uint32_t held = next.held;
  next.held = 0;
  if (held) {
    // Joined with this value into one code, or written alone before it.
    uint16_t code = 0;
    int i = ucs == UCS_NO_CHAR
                ? -1
                : choose_set(
                      st, next, [&](int k) { return pair_code(st, k, held, ucs); }, &code);
    if (i >= 0) {
      put_code(st, next, i, code, o);
      if (!engine::put(out, out_left, o.b, static_cast<uint32_t>(o.len))) return 0;
      st.now = next;
      return 1;
    }
    put_value(st, next, held, o);  // a base has a code of its own (build)
  }
  if (ucs == UCS_NO_CHAR) {
    put_end(st, next, ucs, o);
  } else if (is_first(st, ucs)) {
    next.held = ucs;
  } else if (!put_value(st, next, ucs, o)) {
    // The held value goes out before the error, or what stands for it.
    if (o.len) {
      if (!engine::put(out, out_left, o.b, static_cast<uint32_t>(o.len))) return 0;
      st.now = next;
    }
    return -1;
  }
  if (!engine::put(out, out_left, o.b, static_cast<uint32_t>(o.len))) return 0;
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
  const bool half = now.half;  // a pair's first value is out: these bytes give the second
  now.half = 0;
  auto two_byte = [&](int set, uint32_t at) -> uint32_t {
    // The character's two bytes at `at`; a byte that cannot be its second ends the
    // invalid character before it.
    if (at + 1 >= left) return UCS_NO_CHAR;
    if (!is_graphic(p[at + 1])) return take(in, in_left, at + 1, UCS_BAD_CHAR);
    const set_info& s = st.sets[set];
    uint32_t v = qel::host::table94::to_ucs(s.table, p[at], p[at + 1]);
    if (v == UCS_BAD_CHAR && s.pair_count) {
      const uint16_t code = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
      for (uint32_t k = 0; k < s.pair_count; ++k) {
        if (s.pairs[k].code != code) continue;
        if (!half) {  // the first value; the bytes stay for the call that gives the second
          now.half = 1;
          return s.pairs[k].first;
        }
        return take(in, in_left, at + 2, s.pairs[k].second);
      }
    }
    return take(in, in_left, at + 2, v);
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
