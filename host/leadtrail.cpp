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

bool build(leadtrail_state& st, const leadtrail_scheme& s, const pointer_table& index) {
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

// The bytes the scheme writes `ucs` by (one or two, in b), or 0 when it has none.
uint32_t bytes_of(const leadtrail_state& st, uint32_t ucs, unsigned char* b) {
  if (ucs == UCS_BAD_CHAR || ucs > 0x10FFFF) return 0;
  const leadtrail_scheme& s = *st.scheme;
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
  uint32_t pointer = pointer_of(st, ucs);
  if (pointer == UCS_BAD_CHAR || !pointer_bytes(st, pointer, b)) return 0;
  return 2;
}

}  // namespace

namespace qel::host::leadtrail {

int open(ces_instance* ces, const leadtrail_scheme* scheme) {
  const charset_table* table = need_table(ces, 0);
  if (!scheme || !table || table->code_bits != 16 || need_table(ces, 1)) return EINVAL;
  const auto& index = *static_cast<const pointer_table*>(table->to_ucs);
  return engine::open<leadtrail_state, &leadtrail_state::half>(
      ces, [&](leadtrail_state& st) { return build(st, *scheme, index); });
}

}  // namespace qel::host::leadtrail

extern "C" {

QEL_API int qel_iconv_leadtrail_open(ces_instance* ces, const void*) {
  return qel::host::leadtrail::open(ces, engine::scheme_record<leadtrail_scheme>(ces));
}

QEL_API int qel_iconv_leadtrail_close(ces_instance* ces) {
  return engine::close<leadtrail_state>(ces);
}

QEL_API void qel_iconv_leadtrail_reset(ces_instance* ces) {
  state_of(ces).half = 0;
  state_of(ces).held = 0;
}

QEL_API int qel_iconv_leadtrail_convert_from_ucs(ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // nothing held between characters
  unsigned char b[2];
  uint32_t n = bytes_of(state_of(ces), ucs, b);
  if (n == 0) return -1;
  return engine::put(out, out_left, b, n);
}

QEL_API int qel_iconv_leadtrail_compose_from_ucs(ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left) {
  leadtrail_state& st = state_of(ces);
  const leadtrail_scheme& s = *st.scheme;
  unsigned char b[4];
  uint32_t n = 0;
  if (st.held) {
    for (uint32_t i = 0; i < s.pair_count; ++i)
      if (s.pairs[i].first == st.held && s.pairs[i].second == ucs) {
        if (!pointer_bytes(st, s.pairs[i].pointer, b) || !engine::put(out, out_left, b, 2))
          return 0;
        st.held = 0;
        return 1;
      }
    n = bytes_of(st, st.held, b);  // it had its bytes when it was held
  }
  if (ucs == UCS_NO_CHAR) {
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.held = 0;
    return 1;
  }
  bool base = false;
  for (uint32_t i = 0; i < s.pair_count && !base; ++i) base = s.pairs[i].first == ucs;
  if (base && bytes_of(st, ucs, b + n) != 0) {
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.held = ucs;
    return 1;
  }
  uint32_t m = bytes_of(st, ucs, b + n);
  if (m == 0) {
    // The held letter belongs to the text before this value: it goes out first, as the
    // system's converter writes it before it stops, so no caller that stops here loses it.
    if (n && !engine::put(out, out_left, b, n)) return 0;
    st.held = 0;
    return -1;
  }
  if (!engine::put(out, out_left, b, n + m)) return 0;  // up to 4 bytes: both codes
  st.held = 0;
  return 1;
}

QEL_API uint32_t qel_iconv_leadtrail_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                    uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  leadtrail_state& st = state_of(ces);
  const leadtrail_scheme& s = *st.scheme;
  const unsigned char* p = *in;
  uint32_t v = st.single[p[0]];
  if (v != lead) {
    st.half = 0;
    return take(in, in_left, 1, v == invalid ? UCS_BAD_CHAR : v);
  }
  if (*in_left < 2) return UCS_NO_CHAR;
  // A pair that is no character is invalid; an ASCII byte after the lead is not part of it.
  const uint32_t bad_len = p[1] < 0x80 ? 1 : 2;
  uint32_t t = st.trail_number[p[1]];
  if (t == no_trail) {
    st.half = 0;
    return take(in, in_left, bad_len, UCS_BAD_CHAR);
  }
  const uint32_t pointer = st.lead_base[p[0]] + t;
  for (uint32_t i = 0; i < s.pair_count; ++i) {
    if (s.pairs[i].pointer != pointer) continue;
    if (!st.half) {  // the first value; the bytes stay for the call that gives the second
      st.half = 1;
      return s.pairs[i].first;
    }
    st.half = 0;
    return take(in, in_left, 2, s.pairs[i].second);
  }
  st.half = 0;
  if (pointer - s.private_first < s.private_count)
    return take(in, in_left, 2, s.private_ucs + (pointer - s.private_first));
  v = pointer < st.index->count ? st.index->to_ucs[pointer] : UCS_BAD_CHAR;
  if (v == UCS_BAD_CHAR) return take(in, in_left, bad_len, UCS_BAD_CHAR);
  return take(in, in_left, 2, v);
}

}  // extern "C"
