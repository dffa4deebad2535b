// SPDX-License-Identifier: MIT
// The EUC engine: code sets from the scheme's `needs` list, prefixes from its euc_codeset
// records. EUC keeps no state between characters; the per-converter block only caches the
// tables and prefixes, so the host has nothing to snapshot. The writer tries the code sets in
// list order; the reader takes each by its prefix.
#include <qeliconv/euc.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine.hpp"
#include "euc_engine.hpp"
#include "internal.hpp"
#include "table94.hpp"

namespace {

using namespace qel::host::euc;
namespace engine = qel::host::engine;
using engine::take;

const euc_state& state_of(const ces_instance* ces) { return *engine::state_of<euc_state>(ces); }

bool is_euc_byte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// The bytes of code `code` in code set `n`, prefix excluded; 0 when the code is not a
// character that the code set can carry in EUC.
int code_bytes(const euc_state& st, int n, uint16_t code, unsigned char* out) {
  const codeset& cs = st.sets[n];
  if (n == 0) {
    if (code >= 0x80) return 0;
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (cs.code_bytes == 1) {
    // 8-bit codes stand as they are; 7-bit codes take bit 7. Only 0xA1..0xFE is EUC.
    unsigned b = cs.table->code_bits == 8 ? code : code | 0x80;
    if (code > 0xFF || !is_euc_byte(b)) return 0;
    out[0] = static_cast<unsigned char>(b);
    return 1;
  }
  unsigned hi = (code >> 8) | 0x80, lo = (code & 0xFF) | 0x80;
  out[0] = static_cast<unsigned char>(hi);
  out[1] = static_cast<unsigned char>(lo);
  return 2;
}

// The value of the code at `p`, the bytes as they stand in EUC.
uint32_t value_of(const codeset& cs, const unsigned char* p) {
  if (cs.code_bytes == 2) return qel::host::table94::to_ucs(cs.table, p[0] & 0x7F, p[1] & 0x7F);
  return cs.table->map_to_ucs(cs.table->code_bits == 8 ? p[0] : p[0] & 0x7F);
}

// The code of `ucs` in code set `cs`, or UCS_BAD_CHAR.
uint16_t code_of(const codeset& cs, uint32_t ucs) {
  if (cs.code_bytes == 2) return qel::host::table94::from_ucs(cs.table, ucs);
  return ucs <= 0xFFFF ? cs.table->map_from_ucs(static_cast<uint16_t>(ucs))
                       : uint16_t(UCS_BAD_CHAR);
}

// Fills the block from the `needs` list; false for a list the engine cannot drive.
bool build(euc_state& st, ces_instance* ces, const module_need* needs) {
  st.plain_high = -1;
  // How each C1 byte is used as a prefix: 0 not, 1 alone, 2 with a byte naming the set.
  unsigned char prefix_kind[256] = {};
  int n = 0;
  for (; needs[n].kind || needs[n].name || needs[n].extra; ++n) {
    const charset_table* table = n < max_codesets ? qel::host::need_table(ces, n) : nullptr;
    const auto* rec = static_cast<const euc_codeset*>(needs[n].extra);
    bool ok = table && rec && rec->prefix && rec->prefix_len >= 0 && rec->prefix_len <= 2 &&
              std::strlen(rec->prefix) == static_cast<size_t>(rec->prefix_len);
    int bits = ok ? table->code_bits : 0;
    // 16-bit tables of pointers only behind a two-byte prefix (EUC-TW's upper planes).
    ok = ok && (bits == 7 || bits == 8 || bits == 14 || (bits == 16 && rec->prefix_len == 2));
    if (ok && n == 0) ok = rec->prefix_len == 0 && bits != 14;
    if (ok && rec->prefix_len > 0) {
      // A prefix must begin with a byte no character begins with, a C1 byte, used either
      // alone once or always with a byte 0xA1..0xFE naming each of its sets once.
      auto p = static_cast<unsigned char>(rec->prefix[0]);
      ok = p >= 0x80 && p < 0xA0 && (prefix_kind[p] == 0 || prefix_kind[p] == rec->prefix_len);
      if (ok && rec->prefix_len == 1) ok = prefix_kind[p] == 0;
      if (ok && rec->prefix_len == 2) {
        auto q = static_cast<unsigned char>(rec->prefix[1]);
        ok = is_euc_byte(q) && bits >= 14;
        for (int j = 1; j < n && ok; ++j) ok = st.sets[j].prefix != p || st.sets[j].prefix2 != q;
      }
      prefix_kind[p] = static_cast<unsigned char>(rec->prefix_len);
    }
    if (ok && n > 0 && rec->prefix_len == 0) ok = st.plain_high < 0;
    if (!ok) return false;
    codeset& cs = st.sets[n];
    cs.table = table;
    cs.prefix = rec->prefix_len ? static_cast<unsigned char>(rec->prefix[0]) : 0;
    cs.prefix2 = rec->prefix_len == 2 ? static_cast<unsigned char>(rec->prefix[1]) : 0;
    cs.code_bytes = bits >= 14 ? 2 : 1;
    if (n > 0 && !cs.prefix) st.plain_high = n;
  }
  if (n == 0) return false;
  st.count = n;
  st.plain_end = pages_end(st.sets[0].table);
  return true;
}

}  // namespace

extern "C" {

QEL_API int qel_iconv_euc_open(ces_instance* ces, const void*) {
  const module_need* needs = engine::needs_of(ces);
  if (!needs) return EINVAL;
  return engine::open<euc_state, engine::nothing_changes>(
      ces, [&](euc_state& st) { return build(st, ces, needs); });
}

QEL_API int qel_iconv_euc_close(ces_instance* ces) { return engine::close_shared(ces); }

QEL_API int qel_iconv_euc_convert_from_ucs(ces_instance* ces, uint32_t ucs, unsigned char** out,
                                           uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;  // no state to close
  if (ucs >= UCS_BAD_CHAR && (ucs <= 0xFFFF || ucs > 0x10FFFF)) return -1;
  const euc_state& st = state_of(ces);
  for (int n = 0; n < st.count; ++n) {
    const codeset& cs = st.sets[n];
    uint16_t code = code_of(cs, ucs);
    if (code == UCS_BAD_CHAR) continue;
    unsigned char bytes[4];
    int len = 0;
    if (cs.prefix) bytes[len++] = cs.prefix;
    if (cs.prefix2) bytes[len++] = cs.prefix2;
    int body = code_bytes(st, n, code, bytes + len);
    if (!body) continue;  // e.g. JIS X 0201 below 0x80: not a code-set-2 character
    len += body;
    return engine::put(out, out_left, bytes, static_cast<uint32_t>(len));
  }
  return -1;
}

QEL_API uint32_t qel_iconv_euc_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                              uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  const euc_state& st = state_of(ces);
  const unsigned char* p = *in;
  const unsigned b = p[0];
  if (b < 0x80) return take(in, in_left, 1, st.sets[0].table->map_to_ucs(b));

  int n = -1;
  uint32_t start = 0;  // where the code begins, after any prefix
  if (is_euc_byte(b)) {
    n = st.plain_high;
  } else {
    start = 1;
    bool named = false;  // the prefix names its set with the byte after it
    for (int i = 1; i < st.count; ++i)
      if (st.sets[i].prefix == b) {
        named = st.sets[i].prefix2 != 0;
        if (!named) n = i;
      }
    if (named) {
      if (left < 2) return UCS_NO_CHAR;
      if (!is_euc_byte(p[1])) return take(in, in_left, 1, UCS_BAD_CHAR);
      for (int i = 1; i < st.count; ++i)
        if (st.sets[i].prefix == b && st.sets[i].prefix2 == p[1]) n = i;
      // A set this scheme has none of is still a character's length of bytes.
      if (n < 0) {
        for (uint32_t i = 2; i < 4; ++i) {
          if (i >= left) return UCS_NO_CHAR;
          if (!is_euc_byte(p[i])) return take(in, in_left, i, UCS_BAD_CHAR);
        }
        return take(in, in_left, 4, UCS_BAD_CHAR);
      }
      start = 2;
    }
  }
  if (n < 0) return take(in, in_left, 1, UCS_BAD_CHAR);

  const codeset& cs = st.sets[n];
  const uint32_t len = start + cs.code_bytes;
  // A byte outside 0xA1..0xFE ends the invalid character before it, so that an ASCII
  // byte after a cut sequence is read as itself.
  for (uint32_t i = start; i < len; ++i) {
    if (i >= left) return UCS_NO_CHAR;
    if (!is_euc_byte(p[i])) return take(in, in_left, i > 0 ? i : 1, UCS_BAD_CHAR);
  }
  return take(in, in_left, len, value_of(cs, p + start));
}

}  // extern "C"
