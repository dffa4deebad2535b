// SPDX-License-Identifier: MIT
// qel_iconv: two scheme instances chained through UCS, one character at a time. The loop is
// instantiated for the schemes it knows (codecs.hpp), so that their regular characters
// cost no indirect call; everything else goes through the modules' own slots.
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ascii_runs.hpp"
#include "code_names.hpp"
#include "codecs.hpp"
#include "fallback.hpp"
#include "instance.hpp"
#include "internal.hpp"
#include "replace.hpp"
#include "state_seal.hpp"

using namespace qel::host;

namespace {

constexpr size_t max_snapshot = max_state_snapshot;
static_assert(max_snapshot + state_seal_size == QEL_ICONV_STATE_MAX,
              "qel_iconv_get_state's promise");
constexpr uint32_t max_chunk = 0x7FFFFFFF;
constexpr uint16_t slow = 0xFFFF;

struct io {
  const unsigned char* ip;
  size_t ileft;
  unsigned char* op;
  size_t oleft;
};

}  // namespace

struct qel_iconv_converter {
  ces_instance* from = nullptr;  // decodes the input
  ces_instance* to = nullptr;    // encodes the output
  uint32_t (*decode)(ces_instance*, const unsigned char**, uint32_t*) = nullptr;
  int (*encode)(ces_instance*, uint32_t, unsigned char**, uint32_t*) = nullptr;
  size_t snapshot_size = 0;  // decoder state restored when a decoded character is not written
  // Returns 0 or an errno value; converts at most `max_chars` characters.
  int (*run)(qel_iconv_converter*, io&, unsigned, qel_iconv_status*, size_t max_chars) = nullptr;
  // Each byte's code in the target where it is one byte to one byte, or `slow`.
  uint16_t byte_map[256];
  // From an 8-bit table set to UTF-8: each byte's UTF-8 form; length 0 for `slow`.
  // From UTF-8 to an 8-bit table set: the code of each two-byte form, by lead byte 0xC0..0xDF
  // and the continuation byte's low six bits, or `slow`; `byte_map` holds the one-byte forms.
  uint16_t utf8_pair_map[32 * 64];
  struct utf8_form {
    unsigned char bytes[3];
    unsigned char len;
  } utf8_map[256];
  // Between UTF-8 and an 8-bit table set: the set reads and writes ASCII as itself, so ASCII
  // runs pass through whole (ascii_runs.hpp).
  bool ascii_as_is = false;
  // Under QEL_ICONV_OPT_SWAP_LFNL: the loop `run` wraps, and which sides trade 0x15 and 0x25.
  decltype(run) inner = nullptr;
  bool swap_from = false, swap_to = false;
  unsigned swap_options = 0;
  // Flags every call uses on top of its own: the //TRANSLIT and //IGNORE suffixes of the
  // target's name, QEL_ICONV_OPT_TRANSLIT, the escape formats.
  unsigned flags = 0;
  // What stands for what cannot be converted, and its counts.
  fallbacks fb;
  // QEL_ICONV_OPT_REMOVE_SIGNATURE and QEL_ICONV_OPT_ADD_SIGNATURE, and whether the text has
  // not yet come to its first character (after opening, a reset or a flush).
  unsigned signature_options = 0;
  bool at_text_start = true;
};

namespace {

constexpr unsigned signature_bits = QEL_ICONV_OPT_REMOVE_SIGNATURE | QEL_ICONV_OPT_ADD_SIGNATURE;

size_t fail(int err) {
  errno = err;
  return size_t(-1);
}

uint32_t clamp(size_t n) { return n > max_chunk ? max_chunk : uint32_t(n); }

// Copies the bytes from `ip` up to `end` through `map` until one maps to a code above 0xFF
// (`slow`); returns where it stopped. `Wide` goes eight at a time while it can, one test for
// all eight: a gain where stretches are long (between table sets), a loss where they are a
// word long (UTF-7 around accented letters).
template <bool Wide>
[[gnu::always_inline]] inline const unsigned char* copy_mapped(const uint16_t* map,
                                                               const unsigned char* ip,
                                                               const unsigned char* end,
                                                               unsigned char*& op) {
  unsigned char* o = op;
  while (Wide && end - ip >= 8) {
    uint16_t c0 = map[ip[0]], c1 = map[ip[1]], c2 = map[ip[2]], c3 = map[ip[3]];
    uint16_t c4 = map[ip[4]], c5 = map[ip[5]], c6 = map[ip[6]], c7 = map[ip[7]];
    if ((c0 | c1 | c2 | c3 | c4 | c5 | c6 | c7) > 0xFF) break;
    o[0] = static_cast<unsigned char>(c0);
    o[1] = static_cast<unsigned char>(c1);
    o[2] = static_cast<unsigned char>(c2);
    o[3] = static_cast<unsigned char>(c3);
    o[4] = static_cast<unsigned char>(c4);
    o[5] = static_cast<unsigned char>(c5);
    o[6] = static_cast<unsigned char>(c6);
    o[7] = static_cast<unsigned char>(c7);
    ip += 8;
    o += 8;
  }
  while (ip < end && map[*ip] <= 0xFF) *o++ = static_cast<unsigned char>(map[*ip++]);
  op = o;
  return ip;
}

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

[[gnu::noinline]] slow_char decode_slow(qel_iconv_converter* cd, const unsigned char* p,
                                        size_t left, unsigned char* saved) {
  if (cd->snapshot_size) std::memcpy(saved, cd->from->state, cd->snapshot_size);
  uint32_t avail = clamp(left), l32 = avail;
  uint32_t u = cd->decode(cd->from, &p, &l32);
  return {u, 0, avail - l32};
}

[[gnu::noinline]] slow_char encode_slow(qel_iconv_converter* cd, uint32_t u, unsigned char* o,
                                        size_t room) {
  uint32_t r32 = clamp(room), before = r32;
  int r = cd->encode(cd->to, u, &o, &r32);
  return {0, r, before - r32};
}

//
// With `Mapped` (between two 8-bit table sets), stretches of bytes go through `byte_map`
// first, eight at a time; a code above 0xFF (`slow`) needs the steps.
template <class D, class E, bool Mapped = false>
int run_steps(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
              size_t max_chars) {
  D dec(cd->from);
  E enc(cd->to);
  const unsigned char* ip = s.ip;
  size_t ileft = s.ileft;
  unsigned char* op = s.op;
  size_t oleft = s.oleft;
  unsigned char saved[max_snapshot];
  int err = 0;
  for (; ileft > 0 && max_chars > 0; --max_chars) {
    if constexpr (Mapped) {
      size_t n = std::min({ileft, oleft, max_chars});
      const unsigned char* start = ip;
      ip = copy_mapped<true>(cd->byte_map, ip, ip + n, op);
      size_t done = size_t(ip - start);
      ileft -= done;
      oleft -= done;
      max_chars -= done;
      if (ileft == 0 || max_chars == 0) break;
    }
    // ASCII runs between UTF-8 and UCS-2 after its mark (big-endian units when writing, in
    // the mark's order when reading), a block at a time while one fits whole.
    if constexpr (std::is_same_v<D, dec_utf8> && std::is_same_v<E, enc_ucs2>) {
      if (*ip < 0x80 && enc.value != 0) {
        while (ileft >= ascii::block && oleft >= 2 * ascii::block && max_chars > ascii::block) {
          size_t n = ascii::leading(ascii::widen16(ip, op));
          ip += n;
          op += 2 * n;
          ileft -= n;
          oleft -= 2 * n;
          max_chars -= n;
          if (n < ascii::block) break;
        }
        if (ileft == 0) break;
      }
    }
    if constexpr (std::is_same_v<D, dec_ucs2> && std::is_same_v<E, enc_utf8>) {
      bool low = dec.value == 2;
      if (dec.value != 0 && ileft >= 2 && ip[low] == 0 && ip[!low] < 0x80) {
        while (ileft >= 2 * ascii::block && oleft >= ascii::block && max_chars > ascii::block) {
          unsigned m = low ? ascii::narrow16<true>(ip, op) : ascii::narrow16<false>(ip, op);
          size_t n = ascii::leading(m);
          ip += 2 * n;
          op += n;
          ileft -= 2 * n;
          oleft -= n;
          max_chars -= n;
          if (n < ascii::block) break;
        }
        if (ileft == 0) break;
      }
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

// From an 8-bit table set to UTF-8: each byte's form is stored as one 32-bit word.
int run_utf8_map(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                 size_t max_chars) {
  const qel_iconv_converter::utf8_form* map = cd->utf8_map;
  const bool as_is = cd->ascii_as_is;
  while (s.ileft > 0 && max_chars > 0) {
    const unsigned char* ip = s.ip;
    const unsigned char* end = ip + (s.ileft < max_chars ? s.ileft : max_chars);
    unsigned char* op = s.op;
    unsigned char* oend = op + s.oleft;
    while (ip < end && oend - op >= 4) {  // a form and its length fill four bytes: one store
      // A run of two ASCII bytes or more (one alone is a space between words, cheaper
      // through its form).
      if (as_is && end - ip >= 16 && oend - op >= 16 && (ip[0] | ip[1]) < 0x80) {
        unsigned n = ascii::leading(ascii::copy16(ip, op));
        ip += n;
        op += n;
        continue;
      }
      const auto& form = map[*ip];
      if (form.len == 0) break;
      std::memcpy(op, &form, 4);
      op += form.len;
      ++ip;
    }
    size_t done = size_t(ip - s.ip);
    s.ip = ip;
    s.ileft -= done;
    s.oleft -= size_t(op - s.op);
    s.op = op;
    max_chars -= done;
    if (s.ileft == 0 || max_chars == 0) break;
    // An unmapped byte, or the last bytes of room: one character the careful way.
    size_t before = s.ileft;
    if (int err = run_steps<dec_table8, enc_utf8>(cd, s, flags, st, 1)) return err;
    if (s.ileft == before) break;
    --max_chars;
  }
  return 0;
}

// From UTF-8 to an 8-bit table set: one- and two-byte forms through the maps, the rest (and
// every character the maps hold no code for) through the steps.
int run_utf8_pairs(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                   size_t max_chars) {
  const uint16_t* map = cd->byte_map;
  const uint16_t* pairs = cd->utf8_pair_map;
  const bool as_is = cd->ascii_as_is;
  while (s.ileft > 0 && max_chars > 0) {
    const unsigned char* ip = s.ip;
    const unsigned char* end = ip + s.ileft;
    unsigned char* op = s.op;
    unsigned char* oend = op + s.oleft;
    size_t chars = 0;
    while (ip < end && op < oend && chars < max_chars) {
      unsigned b = ip[0];
      uint16_t c;
      if (b < 0x80 && as_is && end - ip >= 16 && oend - op >= 16 && max_chars - chars >= 16) {
        unsigned n = ascii::leading(ascii::copy16(ip, op));
        ip += n;
        op += n;
        chars += n;
        if (n == ascii::block || ip == end) continue;
        b = ip[0];
      }
      if (b < 0x80) {
        c = map[b];
        if (c > 0xFF) break;
        ++ip;
      } else {
        if (b < 0xC0 || b > 0xDF || end - ip < 2 || (ip[1] & 0xC0) != 0x80) break;
        c = pairs[(b - 0xC0) << 6 | (ip[1] & 0x3F)];
        if (c > 0xFF) break;
        ip += 2;
      }
      *op++ = static_cast<unsigned char>(c);
      ++chars;
    }
    s.ileft -= size_t(ip - s.ip);
    s.ip = ip;
    s.oleft -= size_t(op - s.op);
    s.op = op;
    max_chars -= chars;
    if (s.ileft == 0 || max_chars == 0) break;
    if (int err = run_steps<dec_utf8, enc_table8>(cd, s, flags, st, 1)) return err;
    --max_chars;
  }
  return 0;
}

// From UTF-7 to an 8-bit table set: the bytes outside runs through `byte_map`, the characters
// of a run through UTF-7's steps and the target's pages, all in one loop; whatever needs the
// modules (invalid input, a character the target lacks, the end of the room) goes to the
// general loop one character at a time.
int run_utf7_to_table8(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                       size_t max_chars) {
  const uint16_t* map = cd->byte_map;
  const uint16_t* const* pages = static_cast<const charset_table*>(cd->to->state)->from_ucs;
  while (s.ileft > 0 && max_chars > 0) {
    dec_utf7 dec(cd->from);
    const unsigned char* ip = s.ip;
    size_t ileft = s.ileft;
    unsigned char* op = s.op;
    unsigned char* oend = op + s.oleft;
    size_t chars = 0;
    while (ileft > 0 && op < oend && chars < max_chars) {
      if (dec.outside_run()) {  // a stretch of bytes that stand for themselves
        size_t n = std::min({ileft, size_t(oend - op), max_chars - chars});
        const unsigned char* start = ip;
        ip = copy_mapped<false>(map, ip, ip + n, op);
        size_t done = size_t(ip - start);
        ileft -= done;
        chars += done;
        if (ileft == 0 || op == oend || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!dec.step(p, left, u)) break;
      const uint16_t* page = pages[u >> 8];
      uint16_t c = page ? page[u & 0xFF] : uint16_t(UCS_BAD_CHAR);
      if (c > 0xFF) {
        dec.undo();
        break;
      }
      *op++ = static_cast<unsigned char>(c);
      ip = p;
      ileft = left;
      ++chars;
    }
    dec.sync_out();
    s.ip = ip;
    s.ileft = ileft;
    s.oleft -= size_t(op - s.op);
    s.op = op;
    max_chars -= chars;
    if (s.ileft == 0 || max_chars == 0) break;
    size_t before = s.ileft;
    if (int err = run_steps<dec_utf7, enc_table8>(cd, s, flags, st, 1)) return err;
    if (s.ileft == before) break;
    --max_chars;
  }
  return 0;
}

// From an 8-bit table set to UTF-7, the other way round: the bytes whose characters UTF-7
// writes as themselves through `byte_map` while no run is open, the rest through UTF-7's
// steps, in one loop.
int run_table8_to_utf7(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                       size_t max_chars) {
  const uint16_t* map = cd->byte_map;
  const charset_table* from = static_cast<const charset_table*>(cd->from->state);
  const uint16_t* to_ucs = static_cast<const uint16_t*>(from->to_ucs);
  const unsigned limit = from->code_bits == 7 ? 0x80 : 0x100;
  while (s.ileft > 0 && max_chars > 0) {
    enc_utf7 enc(cd->to);
    const unsigned char* ip = s.ip;
    size_t ileft = s.ileft;
    unsigned char* op = s.op;
    size_t oleft = s.oleft;
    size_t chars = 0;
    while (ileft > 0 && chars < max_chars) {
      if (enc.outside_run()) {  // a stretch of characters written as themselves
        size_t n = std::min({ileft, oleft, max_chars - chars});
        const unsigned char* start = ip;
        ip = copy_mapped<false>(map, ip, ip + n, op);
        size_t done = size_t(ip - start);
        ileft -= done;
        oleft -= done;
        chars += done;
        if (ileft == 0 || chars == max_chars) break;
      }
      unsigned b = *ip;
      uint16_t u = b < limit ? to_ucs[b] : uint16_t(UCS_BAD_CHAR);
      if (u == UCS_BAD_CHAR || enc.step(u, op, oleft) != 1) break;
      ++ip;
      --ileft;
      ++chars;
    }
    enc.sync_out();
    s.ip = ip;
    s.ileft = ileft;
    s.op = op;
    s.oleft = oleft;
    max_chars -= chars;
    if (s.ileft == 0 || max_chars == 0) break;
    size_t before = s.ileft;
    if (int err = run_steps<dec_table8, enc_utf7>(cd, s, flags, st, 1)) return err;
    if (s.ileft == before) break;
    --max_chars;
  }
  return 0;
}

// From UCS-2 (after its first character) to UTF-7: while no run is open, the units of the
// characters UTF-7 writes as themselves go out as their low byte in a loop of their own,
// checked against `byte_map`; the rest through the two steps.
int run_ucs2_to_utf7(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                     size_t max_chars) {
  const uint16_t* map = cd->byte_map;
  while (s.ileft > 0 && max_chars > 0) {
    dec_ucs2 dec(cd->from);
    enc_utf7 enc(cd->to);
    const unsigned char* ip = s.ip;
    size_t ileft = s.ileft;
    unsigned char* op = s.op;
    size_t oleft = s.oleft;
    size_t chars = 0;
    const unsigned hi = dec.value == 2;  // the index of a unit's high byte
    while (dec.value != 0 && ileft >= 2 && chars < max_chars) {
      if (enc.outside_run()) {
        size_t n = std::min({ileft / 2, oleft, max_chars - chars}), i = 0;
        for (; i < n; ++i) {
          const unsigned char* q = ip + 2 * i;
          if (q[hi] != 0 || map[q[hi ^ 1]] > 0xFF) break;
          op[i] = q[hi ^ 1];
        }
        ip += 2 * i;
        ileft -= 2 * i;
        op += i;
        oleft -= i;
        chars += i;
        if (ileft < 2 || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!dec.step(p, left, u) || enc.step(u, op, oleft) != 1) break;
      ip = p;
      ileft = left;
      ++chars;
    }
    enc.sync_out();
    s.ip = ip;
    s.ileft = ileft;
    s.op = op;
    s.oleft = oleft;
    max_chars -= chars;
    if (s.ileft == 0 || max_chars == 0) break;
    size_t before = s.ileft;
    if (int err = run_steps<dec_ucs2, enc_utf7>(cd, s, flags, st, 1)) return err;
    if (s.ileft == before) break;
    --max_chars;
  }
  return 0;
}

// From UTF-7 to UCS-2 (after its first character), the other way round: the bytes that
// stand for themselves outside a run become units in a loop of their own.
int run_utf7_to_ucs2(qel_iconv_converter* cd, io& s, unsigned flags, qel_iconv_status* st,
                     size_t max_chars) {
  const uint16_t* map = cd->byte_map;
  while (s.ileft > 0 && max_chars > 0) {
    dec_utf7 dec(cd->from);
    enc_ucs2 enc(cd->to);
    const unsigned char* ip = s.ip;
    size_t ileft = s.ileft;
    unsigned char* op = s.op;
    size_t oleft = s.oleft;
    size_t chars = 0;
    while (enc.value != 0 && ileft > 0 && chars < max_chars) {
      if (dec.outside_run()) {
        size_t n = std::min({ileft, oleft / 2, max_chars - chars}), i = 0;
        for (; i < n && map[ip[i]] <= 0xFF; ++i) {
          op[2 * i] = 0;
          op[2 * i + 1] = ip[i];
        }
        ip += i;
        ileft -= i;
        op += 2 * i;
        oleft -= 2 * i;
        chars += i;
        if (ileft == 0 || chars == max_chars) break;
      }
      const unsigned char* p = ip;
      size_t left = ileft;
      uint32_t u;
      if (!dec.step(p, left, u)) break;
      if (enc.step(u, op, oleft) != 1) {
        dec.undo();
        break;
      }
      ip = p;
      ileft = left;
      ++chars;
    }
    dec.sync_out();
    s.ip = ip;
    s.ileft = ileft;
    s.op = op;
    s.oleft = oleft;
    max_chars -= chars;
    if (s.ileft == 0 || max_chars == 0) break;
    size_t before = s.ileft;
    if (int err = run_steps<dec_utf7, enc_ucs2>(cd, s, flags, st, 1)) return err;
    if (s.ileft == before) break;
    --max_chars;
  }
  return 0;
}

// Outside a run UTF-7 writes these characters as their own byte, and reads these bytes as
// themselves.
bool utf7_writes_itself(uint16_t u) {
  utf7::cls k = utf7::write_class(u);
  return k != utf7::encoded && k != utf7::plus;
}
bool utf7_reads_itself(uint16_t b) {
  utf7::cls k = utf7::read_class(b);
  return k != utf7::encoded && k != utf7::plus;
}

codec codec_of(const ces_instance* ces) {
  const std::string& file = entry_of(ces->module)->file_name;
  if (file == "_direct_ccs")
    return static_cast<const charset_table*>(ces->state)->code_bits <= 8 ? codec::table8
                                                                         : codec::other;
  if (file == "utf-8") return codec::utf8;
  if (file == "iso-10646-ucs-2") return codec::ucs2;
  if (file == "iso-10646-ucs-4" || file == "utf-32") return codec::ucs4;
  for (const char* f :
       {"ucs-2be", "ucs-2le", "ucs-4be", "ucs-4le", "utf-32be", "utf-32le", "wchar_t"})
    if (file == f) return codec::units;
  if (file == "unicode-1-1-utf-7") return codec::utf7;
  // The engines serve any scheme that puts them in its slots.
  const scheme_ops* ops = ops_of(ces);
  if (ops->decode == qel_iconv_euc_convert_to_ucs) return codec::euc;
  if (ops->decode == qel_iconv_iso2022_convert_to_ucs) return codec::iso2022;
  if (ops->decode == qel_iconv_leadtrail_convert_to_ucs &&
      ops->encode == qel_iconv_leadtrail_convert_from_ucs)
    return codec::leadtrail;
  // gb18030 and gbk keep the lead/trail engine's state; its steps leave the four-byte codes
  // (and U+E5E5, which has no two-byte code) to the slots.
  if (ops->decode == qel_iconv_gb18030_convert_to_ucs &&
      ops->encode == qel_iconv_gb18030_convert_from_ucs)
    return codec::leadtrail;
  return codec::other;
}

template <class D>
void pick_encoder(qel_iconv_converter* cd, codec to) {
  switch (to) {
    case codec::table8:
      cd->run = run_steps<D, enc_table8>;
      break;
    case codec::utf8:
      cd->run = run_steps<D, enc_utf8>;
      break;
    case codec::ucs2:
      cd->run = run_steps<D, enc_ucs2>;
      break;
    case codec::ucs4:
      cd->run = run_steps<D, enc_ucs4>;
      break;
    case codec::units:
      cd->run = run_steps<D, enc_units>;
      break;
    case codec::utf7:
      cd->run = run_steps<D, enc_utf7>;
      break;
    case codec::euc:
      cd->run = run_steps<D, enc_euc>;
      break;
    case codec::iso2022:
      cd->run = run_steps<D, enc_iso2022>;
      break;
    case codec::leadtrail:
      cd->run = run_steps<D, enc_leadtrail>;
      break;
    case codec::other:
      cd->run = run_steps<D, enc_other>;
      break;
  }
}

void pick_run(qel_iconv_converter* cd) {
  codec from = codec_of(cd->from), to = codec_of(cd->to);
  switch (from) {
    case codec::table8:
      pick_encoder<dec_table8>(cd, to);
      break;
    case codec::utf8:
      pick_encoder<dec_utf8>(cd, to);
      break;
    case codec::ucs2:
      pick_encoder<dec_ucs2>(cd, to);
      break;
    case codec::ucs4:
      pick_encoder<dec_ucs4>(cd, to);
      break;
    case codec::units:
      pick_encoder<dec_units>(cd, to);
      break;
    case codec::utf7:
      pick_encoder<dec_utf7>(cd, to);
      break;
    case codec::euc:
      pick_encoder<dec_euc>(cd, to);
      break;
    case codec::iso2022:
      pick_encoder<dec_iso2022>(cd, to);
      break;
    case codec::leadtrail:
      pick_encoder<dec_leadtrail>(cd, to);
      break;
    case codec::other:
      pick_encoder<dec_other>(cd, to);
      break;
  }
  if (from == codec::utf7 && to == codec::table8) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t c = utf7_reads_itself(uint16_t(b)) ? dst->map_from_ucs(uint16_t(b)) : slow;
      cd->byte_map[b] = c <= 0xFF ? c : slow;
    }
    cd->run = run_utf7_to_table8;
  }
  if (from == codec::ucs2 && to == codec::utf7) {
    for (unsigned b = 0; b < 256; ++b)
      cd->byte_map[b] = utf7_writes_itself(uint16_t(b)) && b < 0x80 ? b : slow;
    cd->run = run_ucs2_to_utf7;
  }
  if (from == codec::utf7 && to == codec::ucs2) {
    for (unsigned b = 0; b < 256; ++b) cd->byte_map[b] = utf7_reads_itself(uint16_t(b)) ? b : slow;
    cd->run = run_utf7_to_ucs2;
  }
  if (from == codec::utf8 && to == codec::table8) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    auto code = [&](uint16_t u) {
      uint16_t c = dst->map_from_ucs(u);
      return c <= 0xFF ? c : slow;
    };
    for (unsigned b = 0; b < 256; ++b) cd->byte_map[b] = b < 0x80 ? code(uint16_t(b)) : slow;
    cd->ascii_as_is = true;
    for (unsigned b = 0; b < 0x80; ++b) cd->ascii_as_is &= cd->byte_map[b] == b;
    for (unsigned i = 0; i < 32 * 64; ++i) {
      // Lead byte 0xC0 + (i >> 6), continuation bits i & 0x3F: the value is i itself.
      uint16_t u = uint16_t(i);
      cd->utf8_pair_map[i] = u >= 0x80 ? code(u) : slow;  // leads 0xC0, 0xC1: overlong
    }
    cd->run = run_utf8_pairs;
  }
  if (from != codec::table8) return;
  auto* src = static_cast<const charset_table*>(cd->from->state);
  if (to == codec::table8) {
    auto* dst = static_cast<const charset_table*>(cd->to->state);
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t u = src->map_to_ucs(uint16_t(b));
      uint16_t c = u == UCS_BAD_CHAR ? uint16_t(UCS_BAD_CHAR) : dst->map_from_ucs(u);
      cd->byte_map[b] = c <= 0xFF ? c : slow;
    }
    cd->run = run_steps<dec_table8, enc_table8, true>;
  } else if (to == codec::utf7) {
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t u = src->map_to_ucs(uint16_t(b));
      cd->byte_map[b] = utf7_writes_itself(u) ? u : slow;
    }
    cd->run = run_table8_to_utf7;
  } else if (to == codec::utf8) {
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t u = src->map_to_ucs(uint16_t(b));
      auto& f = cd->utf8_map[b];
      f = {};
      if (u < 0x80) {
        f = {{static_cast<unsigned char>(u)}, 1};
      } else if (u < 0x800) {
        f = {{static_cast<unsigned char>(0xC0 | u >> 6),
              static_cast<unsigned char>(0x80 | (u & 0x3F))},
             2};
      } else if (u < 0xD800 || (u > 0xDFFF && u < 0xFFFE)) {
        f = {{static_cast<unsigned char>(0xE0 | u >> 12),
              static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<unsigned char>(0x80 | (u & 0x3F))},
             3};
      }
    }
    cd->ascii_as_is = true;
    for (unsigned b = 0; b < 0x80; ++b) cd->ascii_as_is &= src->map_to_ucs(uint16_t(b)) == b;
    cd->run = run_utf8_map;
  }
}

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

// The bytes of an incomplete character at the very end of the input that form its error.
// All of them, but for ISO-2022-JP: an escape sequence cut short there is the ESC alone, and
// the byte after it is read again, as the Standard's decoder puts it back.
size_t incomplete_error_length(const qel_iconv_converter* cd, const unsigned char* p, size_t n) {
  return cd->decode == qel_iconv_iso2022jp_convert_to_ucs && p[0] == 0x1B ? 1 : n;
}

// At the end of all the input, an incomplete character is a bad sequence like any other:
// dropped under the skip flags, replaced under QEL_ICONV_REPLACE, its bytes escaped under a
// byte format, and the bytes after its error, if any, converted on. 0, EILSEQ when none of
// them takes it, or E2BIG (nothing consumed) when what stands for it does not fit.
int end_incomplete(qel_iconv_t cd, io& s, unsigned flags, qel_iconv_status* st) {
  for (;;) {
    const size_t bad = incomplete_error_length(cd, s.ip, s.ileft);
    fallback_result c =
        write_invalid(cd->fb, cd->to, cd->encode, s.ip, bad, flags, s.op, s.oleft, st);
    if (c.what == fate::no_room) return E2BIG;
    if (c.what == fate::refused) return EINVAL;
    s.op += c.bytes;
    s.oleft -= c.bytes;
    s.ip += bad;
    s.ileft -= bad;
    if (s.ileft == 0) return 0;
    const int err = cd->run(cd, s, flags, st, SIZE_MAX);
    if (err != EINVAL) return err;  // EINVAL: the rest ends incomplete in turn
  }
}

void reset_both(qel_iconv_t cd) {
  ops_of(cd->from)->reset(cd->from);
  ops_of(cd->to)->reset(cd->to);
  cd->at_text_start = true;
}

// The targets whose encoder writes a byte-order mark of its own before a text's first
// character.
bool writes_own_mark(const ces_instance* to) {
  const std::string& file = entry_of(to->module)->file_name;
  return file == "utf-16" || file == "utf-32" || file == "iso-10646-ucs-2" ||
         file == "iso-10646-ucs-4";
}

// The byte-order-mark options where a text starts: reads the text's first character through
// the source's slot (consuming the state-only bytes before it), drops it when it is a U+FEFF
// from the text's first bytes (REMOVE) and otherwise gives it back, and writes the target's
// mark before it (ADD). 0 once done; EINVAL when the input ends first (nothing but state-only
// bytes consumed: asked again with more); E2BIG when the mark does not fit (the character
// given back).
int start_text(qel_iconv_t cd, io& s) {
  bool after_state = false;
  while (s.ileft > 0) {
    unsigned char saved[max_snapshot];
    if (cd->snapshot_size) std::memcpy(saved, cd->from->state, cd->snapshot_size);
    const unsigned char* p = s.ip;
    uint32_t left = clamp(s.ileft), before = left;
    const uint32_t u = cd->decode(cd->from, &p, &left);
    const size_t used = before - left;
    if (u == UCS_STATE_ONLY) {
      s.ip = p;
      s.ileft -= used;
      after_state = true;
      continue;
    }
    if (u == UCS_NO_CHAR && used == 0) return EINVAL;
    const bool drop = (cd->signature_options & QEL_ICONV_OPT_REMOVE_SIGNATURE) && !after_state &&
                      u == 0xFEFF && used > 0;
    if (!drop && cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
    if ((cd->signature_options & QEL_ICONV_OPT_ADD_SIGNATURE) && !writes_own_mark(cd->to)) {
      uint32_t room = clamp(s.oleft), was = room;
      const int r = cd->encode(cd->to, 0xFEFF, &s.op, &room);
      if (r == 0) {
        if (drop && cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
        return E2BIG;
      }
      s.oleft -= was - room;  // -1: the target has no mark to write
    }
    if (drop) {
      s.ip = p;
      s.ileft -= used;
    }
    cd->at_text_start = false;
    return 0;
  }
  return 0;
}

size_t flush(qel_iconv_t cd, char** out, size_t* outleft) {
  if (out && *out && outleft) {
    auto* o = reinterpret_cast<unsigned char*>(*out);
    uint32_t room = clamp(*outleft), before = room;
    if (cd->encode(cd->to, UCS_NO_CHAR, &o, &room) == 0) return fail(E2BIG);
    *out = reinterpret_cast<char*>(o);
    *outleft -= before - room;
  }
  reset_both(cd);
  return 0;
}

}  // namespace

extern "C" {

QEL_API qel_iconv_t qel_iconv_open(const char* tocode, const char* fromcode) {
  std::string to_name, from_name;
  unsigned flags = 0, from_flags = 0;  // a suffix on the source means nothing, as for iconv
  if (!parse_code(tocode, to_name, flags) || !parse_code(fromcode, from_name, from_flags)) {
    errno = EINVAL;
    return reinterpret_cast<qel_iconv_t>(-1);
  }
  auto* cd = new qel_iconv_converter;
  cd->flags = flags;
  int err = open_instance(from_name.c_str(), &cd->from);
  if (!err) err = open_instance(to_name.c_str(), &cd->to);
  if (err) {
    if (cd->from) close_instance(cd->from);
    delete cd;
    errno = EINVAL;  // iconv_open's answer for a pair it cannot convert
    return reinterpret_cast<qel_iconv_t>(-1);
  }
  cd->decode = ops_of(cd->from)->decode;
  cd->encode = ops_of(cd->to)->encode;
  size_t size = info_of(cd->from)->state_size;
  cd->snapshot_size = cd->from->state && size <= max_snapshot ? size : 0;
  pick_run(cd);
  return cd;
}

QEL_API int qel_iconv_close(qel_iconv_t cd) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) {
    errno = EBADF;
    return -1;
  }
  int a = close_instance(cd->from);
  int b = close_instance(cd->to);
  delete cd;
  return a || b ? -1 : 0;
}

QEL_API size_t qel_iconv_ex(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft,
                            unsigned flags, qel_iconv_status* status) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return fail(EBADF);
  if (status) status->ucs = UCS_BAD_CHAR;
  if (!in || !*in || !inleft) return flush(cd, out, outleft);
  if (!out || !*out || !outleft) return fail(E2BIG);
  io s{reinterpret_cast<const unsigned char*>(*in), *inleft, reinterpret_cast<unsigned char*>(*out),
       *outleft};
  flags |= cd->flags;
  size_t lossy = cd->fb.transliterated + cd->fb.defaulted;
  int err = cd->at_text_start && cd->signature_options ? start_text(cd, s) : 0;
  if (!err) err = cd->run(cd, s, flags, status, SIZE_MAX);
  if (err == EINVAL && (flags & QEL_ICONV_END_OF_INPUT) && (flags & invalid_flags))
    err = end_incomplete(cd, s, flags, status);
  *in = reinterpret_cast<char*>(const_cast<unsigned char*>(s.ip));
  *inleft = s.ileft;
  *out = reinterpret_cast<char*>(s.op);
  *outleft = s.oleft;
  // As iconv(3): the number of characters written irreversibly, here transliterated.
  return err ? fail(err) : cd->fb.transliterated + cd->fb.defaulted - lossy;
}

QEL_API int qel_iconv_set_replacement(qel_iconv_t cd, const uint32_t* ucs, size_t n) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) || n > 64 || (n && !ucs)) return EINVAL;
  for (size_t i = 0; i < n; ++i)
    if (ucs[i] > 0x10FFFF || (ucs[i] >= 0xD800 && ucs[i] < 0xE000) || ucs[i] == 0xFFFE ||
        ucs[i] == 0xFFFF)
      return EINVAL;
  cd->fb.replacement.assign(ucs, ucs + n);
  return target_writes(cd->to, cd->encode, cd->fb.replacement) ? 0 : EILSEQ;
}

namespace {

int set_escape(qel_iconv_t cd, const char* format, escape_format qel::host::fallbacks::*which,
               unsigned flag) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return EINVAL;
  if (!format) {
    cd->fb.*which = escape_format{};
    cd->flags &= ~flag;
    return 0;
  }
  escape_format f;
  if (int err = parse_escape_format(format, f)) return err;
  if (!target_writes(cd->to, cd->encode, f.repertoire())) return EILSEQ;
  cd->fb.*which = std::move(f);
  cd->flags |= flag;
  return 0;
}

}  // namespace

QEL_API int qel_iconv_set_unicode_subst(qel_iconv_t cd, const char* format) {
  return set_escape(cd, format, &fallbacks::unicode, unicode_escape_flag);
}

QEL_API int qel_iconv_set_byte_subst(qel_iconv_t cd, const char* format) {
  return set_escape(cd, format, &fallbacks::bytes, byte_escape_flag);
}

QEL_API int qel_iconv_get_counts(qel_iconv_t cd, struct qel_iconv_counts* counts, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) || !counts) return EINVAL;
  qel_iconv_counts all{cd->fb.transliterated, cd->fb.defaulted};
  std::memcpy(counts, &all, std::min(size, sizeof all));
  return 0;
}

QEL_API int qel_iconv_set_options(qel_iconv_t cd, unsigned options) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) ||
      (options & ~(QEL_ICONV_OPT_SWAP_LFNL | QEL_ICONV_OPT_TRANSLIT | signature_bits)))
    return EINVAL;
  cd->signature_options = options & signature_bits;
  cd->flags = (cd->flags & ~QEL_ICONV_TRANSLIT) |
              (options & QEL_ICONV_OPT_TRANSLIT ? QEL_ICONV_TRANSLIT : 0);
  cd->swap_options = options & QEL_ICONV_OPT_SWAP_LFNL;
  if (!cd->inner) cd->inner = cd->run;
  bool swap = options & QEL_ICONV_OPT_SWAP_LFNL;
  cd->swap_from = swap && has_ebcdic_line_ends(cd->from);
  cd->swap_to = swap && has_ebcdic_line_ends(cd->to);
  cd->run = cd->swap_from || cd->swap_to ? run_swapped : cd->inner;
  return 0;
}

QEL_API unsigned qel_iconv_get_options(qel_iconv_t cd) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return 0;
  return cd->swap_options | cd->signature_options |
         (cd->flags & QEL_ICONV_TRANSLIT ? QEL_ICONV_OPT_TRANSLIT : 0);
}

QEL_API size_t qel_iconv(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft) {
  return qel_iconv_ex(cd, in, inleft, out, outleft, 0, nullptr);
}

// The snapshot block the loop restores is exactly the state a source carries between calls.
QEL_API size_t qel_iconv_get_state(qel_iconv_t cd, void* buf, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return fail(EBADF);
  const size_t n = cd->snapshot_size;
  if (n == 0) return 0;
  if (n + state_seal_size > size || !buf) return fail(E2BIG);
  const uint64_t seal = state_seal(entry_of(cd->from->module)->key, cd->from->state, n);
  std::memcpy(buf, cd->from->state, n);
  std::memcpy(static_cast<unsigned char*>(buf) + n, &seal, state_seal_size);
  return n + state_seal_size;
}

QEL_API int qel_iconv_set_state(qel_iconv_t cd, const void* buf, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return EINVAL;
  const size_t n = cd->snapshot_size;
  if (size == 0 && n == 0) return 0;
  if (size != n + state_seal_size || n == 0 || !buf) return EINVAL;
  uint64_t seal;
  std::memcpy(&seal, static_cast<const unsigned char*>(buf) + n, state_seal_size);
  if (seal != state_seal(entry_of(cd->from->module)->key, buf, n)) return EINVAL;
  std::memcpy(cd->from->state, buf, n);
  return 0;
}

}  // extern "C"
