// SPDX-License-Identifier: MIT
// The lead/trail engine: Shift_JIS, EUC-KR and Big5 (and the two-byte part of GBK) as one
// algorithm over a scheme's description (leadtrail.h) and its 16-bit table. The decoder is
// the WHATWG Encoding Standard's for these schemes: a lead byte waits for its trail (here:
// the input ends inside a character, nothing consumed); a pair that is no character is
// invalid, and its trail byte stays in the input when that is an ASCII byte.
#include <qeliconv/host.h>
#include <qeliconv/leadtrail.h>
#include <qeliconv/module.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine.hpp"
#include "internal.hpp"
#include "leadtrail_engine.hpp"

namespace {

using namespace qel::host::leadtrail;

namespace engine = qel::host::engine;
using engine::take;

leadtrail_state& state_of(ces_instance* ces) { return *engine::state_of<leadtrail_state>(ces); }

void mark(leadtrail_state& st, uint32_t u) {
  if (u <= 0xFFFF) st.special[u >> 6] |= uint64_t(1) << (u & 63);
}

// Numbers the bytes of `ranges` in order into `number` (and back into `bytes`); false when
// a byte comes twice or there are more than 255.
bool number_bytes(const leadtrail_bytes* ranges, uint32_t n, uint8_t* number, uint8_t* bytes,
                  uint32_t* total) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (unsigned b = ranges[i].first; b <= ranges[i].last; ++b) {
      if (number[b] != no_trail || k >= 255) return false;
      bytes[k] = uint8_t(b);
      number[b] = uint8_t(k++);
    }
  *total = k;
  return k > 0;
}

bool build(leadtrail_state& st, const leadtrail_scheme& s, const pointer_table& index,
           const leadtrail_extended* ext) {
  st.index = &index;
  st.scheme = &s;
  if ((s.single_count && !s.singles) || !s.leads || !s.trails || (s.pair_count && !s.pairs) ||
      (s.alias_count && !s.aliases) || (s.last_pointer_count && !s.last_pointer))
    return false;
  uint8_t lead_number[256];
  std::memset(lead_number, no_trail, sizeof lead_number);
  std::memset(st.trail_number, no_trail, sizeof st.trail_number);
  if (!number_bytes(s.leads, s.lead_count, lead_number, st.lead_byte, &st.leads) ||
      !number_bytes(s.trails, s.trail_count, st.trail_number, st.trail_byte, &st.trails))
    return false;
  if (uint64_t(st.leads) * st.trails >= UCS_BAD_CHAR) return false;
  st.div_magic = uint32_t(0xFFFFFFFFu / st.trails + 1);  // exact for pointers below 2^16

  for (uint32_t& v : st.single) v = invalid;
  for (unsigned b = 0; b < 256; ++b) {
    st.lead_base[b] = lead_number[b] == no_trail ? no_lead : uint16_t(lead_number[b] * st.trails);
    if (lead_number[b] != no_trail) st.single[b] = lead;
  }
  for (uint32_t i = 0; i < s.single_count; ++i) {
    const leadtrail_single& r = s.singles[i];
    if (r.byte + r.count > 256 || r.ucs + r.count > 0x110000 || r.direction > 2) return false;
    for (uint32_t k = 0; k < r.count; ++k) {
      if (r.direction != LEADTRAIL_WRITE_ONLY) {
        if (st.single[r.byte + k] != invalid) return false;  // a lead, or read twice
        st.single[r.byte + k] = r.ucs + k;
      }
      if (r.direction != LEADTRAIL_READ_ONLY) mark(st, r.ucs + k);
    }
  }
  st.ascii_is_ascii = true;
  for (unsigned b = 0; b < 0x80; ++b) st.ascii_is_ascii &= st.single[b] == b;
  // Written as themselves only if no rule writes them otherwise.
  if (st.ascii_is_ascii)
    for (uint32_t i = 0; i < s.single_count; ++i) {
      const leadtrail_single& r = s.singles[i];
      if (r.direction != LEADTRAIL_READ_ONLY && r.ucs < 0x80 && r.ucs != r.byte)
        st.ascii_is_ascii = false;
    }
  if (st.ascii_is_ascii) st.special[0] = st.special[1] = 0;

  st.area = st.leads * st.trails;
  std::fill(std::begin(st.prefix_base), std::end(st.prefix_base), no_lead);
  if (ext) {
    for (unsigned char r : ext->reserved)
      if (r) return false;
    if (ext->joins > 1) return false;
    if (ext->prefix) {
      uint8_t number[256];
      std::memset(number, no_trail, sizeof number);
      if (st.single[ext->prefix] != invalid || !ext->prefix_leads ||
          !number_bytes(ext->prefix_leads, ext->prefix_lead_count, number, st.prefix_lead_byte,
                        &st.prefix_leads))
        return false;
      // The second area's pointers must stay below what the from-UCS pages can hold.
      if (st.area + uint64_t(st.prefix_leads) * st.trails >= UCS_BAD_CHAR) return false;
      for (unsigned b = 0; b < 256; ++b)
        if (number[b] != no_trail) st.prefix_base[b] = uint16_t(st.area + number[b] * st.trails);
      st.prefix_byte = ext->prefix;
      st.single[ext->prefix] = prefix;
    }
    if (ext->fallback_count && !ext->fallback) return false;
    st.fallback = ext->fallback;
    st.fallback_count = ext->fallback_count;
    // A value written by another pointer than its lowest is never the inline step's.
    for (uint32_t i = 0; i < st.fallback_count; ++i)
      for (uint32_t k = 0; k < st.fallback[i].count; ++k) {
        uint32_t p = st.fallback[i].first + k;
        if (p < index.count && index.to_ucs[p] != UCS_BAD_CHAR) mark(st, index.to_ucs[p]);
      }
    st.joins = ext->joins;
    // The encoder holds a pair's first value back, so the inline step leaves it to the
    // engine; the first value must have a code of its own, which it falls back to.
    if (st.joins)
      for (uint32_t i = 0; i < s.pair_count; ++i) {
        if (s.pairs[i].first > 0xFFFF) return false;
        mark(st, s.pairs[i].first);
      }
  }

  // Pointers the decoder answers itself must be holes in the table, so that the inline step,
  // which reads only the table, leaves them to the engine.
  auto hole = [&](uint32_t p) { return p >= index.count || index.to_ucs[p] == UCS_BAD_CHAR; };
  for (uint32_t i = 0; i < s.pair_count; ++i) {
    if (!hole(s.pairs[i].pointer)) return false;
    mark(st, s.pairs[i].first);  // the composing encoder holds it
  }
  for (uint32_t k = 0; k < s.private_count; ++k)
    if (!hole(s.private_first + k)) return false;
  for (uint32_t i = 0; i < s.alias_count; ++i) mark(st, s.aliases[i].ucs);
  for (uint32_t i = 0; i < s.last_pointer_count; ++i) mark(st, s.last_pointer[i]);
  return true;
}

// The lowest pointer of `u`, or UCS_BAD_CHAR.
uint32_t lowest_pointer(const pointer_table& index, uint32_t u) {
  if (u >> 8 >= index.page_count) return UCS_BAD_CHAR;
  const uint16_t* page = index.from_ucs[u >> 8];
  return page ? page[u & 0xFF] : UCS_BAD_CHAR;
}

// The pointer the scheme writes `u` by: the first (or for the listed values the last) of
// its pointers outside the excluded range; UCS_BAD_CHAR for none.
uint32_t pointer_of(const leadtrail_state& st, uint32_t u) {
  const leadtrail_scheme& s = *st.scheme;
  const pointer_table& index = *st.index;
  uint32_t first = lowest_pointer(index, u);
  if (first == UCS_BAD_CHAR) return first;
  auto allowed = [&](uint32_t p) { return p - s.excluded_first >= s.excluded_count; };
  bool last = std::find(s.last_pointer, s.last_pointer + s.last_pointer_count, u) !=
              s.last_pointer + s.last_pointer_count;
  if (!last && allowed(first)) return first;
  const pointer_more* m =
      std::lower_bound(index.more, index.more + index.more_count, u,
                       [](const pointer_more& e, uint32_t v) { return e.ucs < v; });
  uint32_t chosen = allowed(first) ? first : UCS_BAD_CHAR;
  for (; m != index.more + index.more_count && m->ucs == u; ++m) {
    if (!allowed(m->pointer)) continue;
    if (chosen == UCS_BAD_CHAR || last) chosen = m->pointer;
    if (!last) break;
  }
  return chosen;
}

bool is_fallback(const leadtrail_state& st, uint32_t p) {
  for (uint32_t i = 0; i < st.fallback_count; ++i)
    if (p - st.fallback[i].first < st.fallback[i].count) return true;
  return false;
}

// pointer_of, but a fallback pointer only for a value without another.
uint32_t chosen_pointer(const leadtrail_state& st, uint32_t u) {
  uint32_t p = pointer_of(st, u);
  if (!st.fallback_count || p == UCS_BAD_CHAR || !is_fallback(st, p)) return p;
  const pointer_table& index = *st.index;
  const pointer_more* m =
      std::lower_bound(index.more, index.more + index.more_count, u,
                       [](const pointer_more& e, uint32_t v) { return e.ucs < v; });
  for (; m != index.more + index.more_count && m->ucs == u; ++m)
    if (!is_fallback(st, m->pointer) &&
        m->pointer - st.scheme->excluded_first >= st.scheme->excluded_count)
      return m->pointer;
  return p;
}

uint32_t bytes_of(const leadtrail_state& st, uint32_t pointer, unsigned char* b);

// The bytes the scheme writes `ucs` as, alone (no joining); 0 for none.
uint32_t code_of(const leadtrail_state& st, uint32_t ucs, unsigned char* b) {
  const leadtrail_scheme& s = *st.scheme;
  if (ucs == UCS_BAD_CHAR || ucs > 0x10FFFF) return 0;
  if (ucs < 0x80 && st.ascii_is_ascii) {
    b[0] = static_cast<unsigned char>(ucs);
    return 1;
  }
  for (uint32_t i = 0; i < s.single_count; ++i) {
    const leadtrail_single& r = s.singles[i];
    if (r.direction != LEADTRAIL_READ_ONLY && ucs - r.ucs < r.count) {
      b[0] = static_cast<unsigned char>(r.byte + (ucs - r.ucs));
      return 1;
    }
  }
  for (uint32_t i = 0; i < s.alias_count; ++i)
    if (s.aliases[i].ucs == ucs) {
      ucs = s.aliases[i].as;
      break;
    }
  return bytes_of(st, chosen_pointer(st, ucs), b);
}

// The bytes of `pointer`, the prefix first for one of the second area; 0 for none.
uint32_t bytes_of(const leadtrail_state& st, uint32_t pointer, unsigned char* b) {
  if (pointer == UCS_BAD_CHAR) return 0;
  if (st.prefix_byte && pointer >= st.area) {
    uint32_t q = (pointer - st.area) / st.trails;
    if (q >= st.prefix_leads) return 0;
    b[0] = st.prefix_byte;
    b[1] = st.prefix_lead_byte[q];
    b[2] = st.trail_byte[pointer - st.area - q * st.trails];
    return 3;
  }
  return pointer_bytes(st, pointer, b) ? 2 : 0;
}

// The pair of `first` and `second`, or with `any_second` the first pair of `first`; or null.
const leadtrail_pair* pair_of(const leadtrail_state& st, uint32_t first, uint32_t second,
                              bool any_second = false) {
  const leadtrail_scheme& s = *st.scheme;
  if (first > 0xFFFF || !is_special(st, first)) return nullptr;
  for (uint32_t i = 0; i < s.pair_count; ++i)
    if (s.pairs[i].first == first && (any_second || s.pairs[i].second == second))
      return &s.pairs[i];
  return nullptr;
}

// The encoder of a joining scheme. A pair's first value is held back (nothing written) until
// the next call: a second value that completes the pair writes the pair's code; anything else
// writes the held value's own code before its own, all or nothing for want of room. A value
// the scheme cannot write still lets the held one out first, so that the error, or what
// stands for it, comes after it, as with the system iconv. The end of the text writes it.
int encode_joined(leadtrail_state& st, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  unsigned char b[8];
  uint32_t n = 0;
  const uint32_t held = st.now.held;
  if (held) {
    if (ucs != UCS_NO_CHAR)
      if (const leadtrail_pair* p = pair_of(st, held, ucs)) {
        n = bytes_of(st, p->pointer, b);
        if (!n) return -1;
        if (!engine::put(out, out_left, b, n)) return 0;
        st.now.held = 0;
        return 1;
      }
    n = code_of(st, held, b);
  }
  if (ucs == UCS_NO_CHAR) {
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.now.held = 0;
    return 1;
  }
  if (pair_of(st, ucs, 0, true)) {
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.now.held = ucs;
    return 1;
  }
  uint32_t m = code_of(st, ucs, b + n);
  if (!m) {
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.now.held = 0;
    return -1;
  }
  if (!engine::put(out, out_left, b, n + m)) return 0;
  st.now.held = 0;
  return 1;
}

}  // namespace

namespace qel::host::leadtrail {

int open(ces_instance* ces, const leadtrail_scheme* scheme, const leadtrail_extended* ext) {
  const charset_table* table = need_table(ces, 0);
  if (!scheme || !table || table->code_bits != 16 || need_table(ces, 1)) return EINVAL;
  const auto& index = *static_cast<const pointer_table*>(table->to_ucs);
  return engine::open<leadtrail_state, &leadtrail_state::now>(
      ces, [&](leadtrail_state& st) { return build(st, *scheme, index, ext); });
}

}  // namespace qel::host::leadtrail

extern "C" {

QEL_API int qel_iconv_leadtrail_open(ces_instance* ces, const void*) {
  return qel::host::leadtrail::open(ces, engine::scheme_record<leadtrail_scheme>(ces), nullptr);
}

QEL_API int qel_iconv_leadtrail_open_extended(ces_instance* ces, const void*) {
  const auto* ext = engine::scheme_record<leadtrail_extended>(ces);
  return qel::host::leadtrail::open(ces, ext ? &ext->base : nullptr, ext);
}

QEL_API int qel_iconv_leadtrail_close(ces_instance* ces) {
  return engine::close<leadtrail_state>(ces);
}

QEL_API void qel_iconv_leadtrail_reset(ces_instance* ces) { state_of(ces).now = {}; }

QEL_API int qel_iconv_leadtrail_convert_from_ucs(ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left) {
  leadtrail_state& st = state_of(ces);
  if (st.joins) return encode_joined(st, ucs, out, out_left);
  if (ucs == UCS_NO_CHAR) return 1;  // nothing held between characters
  unsigned char b[3];
  uint32_t n = code_of(st, ucs, b);
  return n ? engine::put(out, out_left, b, n) : -1;
}

QEL_API uint32_t qel_iconv_leadtrail_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                    uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  leadtrail_state& st = state_of(ces);
  const leadtrail_scheme& s = *st.scheme;
  const unsigned char* p = *in;
  uint32_t v = st.single[p[0]];
  // A prefix reads the lead and trail after it in the second area.
  uint32_t at = 0, base = 0;
  if (v == prefix) {
    if (*in_left < 2) return UCS_NO_CHAR;
    base = st.prefix_base[p[1]];
    if (base == no_lead) {  // the prefix alone is invalid; what follows is read again
      st.now.half = 0;
      return take(in, in_left, 1, UCS_BAD_CHAR);
    }
    at = 1;
    v = lead;
  } else {
    base = st.lead_base[p[0]];
  }
  if (v != lead) {
    st.now.half = 0;
    return take(in, in_left, 1, v == invalid ? UCS_BAD_CHAR : v);
  }
  if (*in_left < at + 2) return UCS_NO_CHAR;
  // A pair that is no character is invalid; an ASCII byte after the lead is not part of it.
  const uint32_t len = at + 2, bad_len = p[at + 1] < 0x80 ? at + 1 : len;
  uint32_t t = st.trail_number[p[at + 1]];
  if (t == no_trail) {
    st.now.half = 0;
    return take(in, in_left, bad_len, UCS_BAD_CHAR);
  }
  const uint32_t pointer = base + t;
  for (uint32_t i = 0; i < s.pair_count; ++i) {
    if (s.pairs[i].pointer != pointer) continue;
    if (!st.now.half) {  // the first value; the bytes stay for the call that gives the second
      st.now.half = 1;
      return s.pairs[i].first;
    }
    st.now.half = 0;
    return take(in, in_left, len, s.pairs[i].second);
  }
  st.now.half = 0;
  if (pointer - s.private_first < s.private_count)
    return take(in, in_left, len, s.private_ucs + (pointer - s.private_first));
  v = pointer < st.index->count ? st.index->to_ucs[pointer] : UCS_BAD_CHAR;
  if (v == UCS_BAD_CHAR) return take(in, in_left, bad_len, UCS_BAD_CHAR);
  return take(in, in_left, len, v);
}

}  // extern "C"
