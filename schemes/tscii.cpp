// SPDX-License-Identifier: MIT
// tscii: TSCII 1.7, Tamil, as the system iconv reads and writes it: ASCII, and bytes that
// stand for one to four characters, a vowel sign written before its consonant coming first.
//
// The table is the C library's charmap (tscii_table.hpp): one to three bytes for one to four
// characters. Both ways the longest line that matches is taken. A line may be the start of a
// longer one (0xA6 is U+0BC6, 0xA6 0xB8 U+0B95 U+0BC6, 0xA6 0xB8 0xA1 U+0B95 U+0BCA), so
// neither side knows what it has until it sees what follows:
//
// Reading, a line's characters come one per call. A line whose bytes are all in the input is
// read by the second-value rule of module.h, extended to its one to four characters: each call
// gives the next, consuming nothing, and the last consumes the bytes. A line that the input
// ends inside of a possible longer line is consumed and held in the state, as the system
// iconv holds it, rather than answered "incomplete": a caller that hands over a whole text
// ending in 0xA6 0xB8 must not be told that it is cut. What every longer line shares is
// given out at once (U+0B95 after 0xA6 0xB8), the rest by the next call, which reads on from
// the next bytes, or at the end of the text, which the host tells by a null input
// (qel_iconv_ces_holds_values). The output's room changes nothing here; the system's reader
// repeats or drops characters of such a byte when its output fills between them (its iconv
// command on a large file), which is not followed.
//
// Writing holds characters that begin a longer line (U+0B95, which U+0BCA after it makes
// 0xA6 0xB8 0xA1) until the next character decides, under the held-character rule of module.h;
// the end of the text (UCS_NO_CHAR) writes them. When the longer line does not come, they go
// out as at the end of a text and the next character is taken afresh, as the system writes
// them (see encode).

// family: glyph scheme
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cstdint>
#include <cstring>
#include <qeliconv/scheme_module.hpp>

#include "tscii_table.hpp"

namespace {

using qel::tscii::read_line;
using qel::tscii::reads;
using qel::tscii::write_line;
using qel::tscii::writes;

constexpr uint32_t read_count = sizeof reads / sizeof reads[0];
constexpr uint32_t write_count = sizeof writes / sizeof writes[0];

// The reader's state, at ces->state (the generic block): the line being given out.
struct reader {
  uint16_t line;  // 1 + its index in `reads`; 0 for none
  uint8_t given;  // its characters given out so far
  uint8_t held;   // 1: its bytes were consumed by an earlier call
  uint8_t open;   // 1 (held only): the next byte may still make it a longer line
};

// The writer's state: the characters held back, which begin a longer line.
struct writer {
  uint16_t held[3];
  uint8_t count;
};

static_assert(sizeof(reader) <= 8 && sizeof(writer) <= 8, "the generic state block");

constexpr const char* const names_list[] = {
    "tscii" /* iconv: TSCII; IANA */,
    "csTSCII" /* IANA */,
    nullptr,
};

const char* const* names(ces_instance*) { return names_list; }

int open(ces_instance* ces, const void* arg) {
  if (int err = qel_iconv_ces_open_func(ces, arg)) return err;
  qel_iconv_ces_holds_values(ces);
  return 0;
}

// -1, 0 or 1 as line's bytes sort before, with or after code[0..n): bytes in order, a line
// before the lines it begins.
int compare_code(const read_line& l, const unsigned char* code, uint32_t n) {
  for (uint32_t i = 0; i < l.length && i < n; ++i)
    if (l.code[i] != code[i]) return l.code[i] < code[i] ? -1 : 1;
  return l.length < n ? -1 : l.length > n ? 1 : 0;
}

const read_line* find_read(const unsigned char* code, uint32_t n) {
  uint32_t lo = 0, hi = read_count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const int c = compare_code(reads[mid], code, n);
    if (c == 0) return &reads[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The line of `l`'s bytes and `next`, or null.
const read_line* find_longer(const read_line& l, unsigned char next) {
  unsigned char code[3];
  std::memcpy(code, l.code, l.length);
  code[l.length] = next;
  return find_read(code, l.length + 1u);
}

uint32_t take(const unsigned char** in, uint32_t* in_left, uint32_t n, uint32_t value) {
  *in += n;
  *in_left -= n;
  return value;
}

// The next character of a line whose bytes an earlier call consumed, read on with the bytes
// at *in while a longer line may still come; `done`, and the state cleared, once it has no
// more to give, the bytes at *in then to be read afresh.
uint32_t read_held(reader& r, const unsigned char** in, uint32_t* in_left, bool& done) {
  const read_line* l = &reads[r.line - 1];
  const unsigned char* p = *in;
  uint32_t used = 0;
  if (r.open) {
    if (!p) {
      r.open = 0;  // the end of the text: no longer line comes
    } else {
      for (; r.open && used < *in_left; ++used) {
        const read_line* g = find_longer(*l, p[used]);
        if (!g) {
          r.open = 0;
          break;
        }
        l = g;
        r.open = g->longer;
      }
      r.line = uint16_t(l - reads + 1);
      if (r.open) {  // the bytes end before the line is decided
        if (r.given < l->sure) return take(in, in_left, used, l->ucs[r.given++]);
        if (used == 0) return UCS_NO_CHAR;
        return take(in, in_left, used, UCS_STATE_ONLY);
      }
    }
  }
  if (r.given >= l->count) {
    r = {};
    done = true;
    return UCS_NO_CHAR;
  }
  const uint32_t v = l->ucs[r.given++];
  if (r.given == l->count) r = {};
  return take(in, in_left, used, v);
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  reader& r = *static_cast<reader*>(ces->state);
  if (r.line && r.held) {
    bool done = false;
    const uint32_t v = read_held(r, in, in_left, done);
    if (!done) return v;
  }
  const unsigned char* p = *in;
  const uint32_t n = *in_left;
  if (!p || n == 0) {
    if (!p) r = {};  // the end of the text: a line half given out of bytes left unread
    return UCS_NO_CHAR;
  }
  const read_line* l = find_read(p, 1);
  if (!l) {
    r = {};
    return take(in, in_left, 1, UCS_BAD_CHAR);
  }
  uint32_t used = 1;
  bool open = l->longer;
  for (; open && used < n; ++used) {
    const read_line* g = find_read(p, used + 1);
    if (!g) {
      open = false;
      break;
    }
    l = g;
    open = g->longer;
  }
  const auto line = uint16_t(l - reads + 1);
  if (open) {  // a longer line may follow the bytes given: hold these
    r = {line, 0, 1, 1};
    if (l->sure > 0) {
      r.given = 1;
      return take(in, in_left, used, l->ucs[0]);
    }
    return take(in, in_left, used, UCS_STATE_ONLY);
  }
  const uint8_t given = r.line == line && !r.held ? r.given : 0;
  if (given + 1u >= l->count) {
    r = {};
    return take(in, in_left, used, l->ucs[given]);
  }
  r = {line, uint8_t(given + 1), 0, 0};  // the bytes stay for the next characters
  return l->ucs[given];
}

// -1, 0 or 1 as line's characters sort before, with or after seq[0..n).
int compare_ucs(const write_line& l, const uint32_t* seq, uint32_t n) {
  for (uint32_t i = 0; i < l.count && i < n; ++i)
    if (l.ucs[i] != seq[i]) return l.ucs[i] < seq[i] ? -1 : 1;
  return l.count < n ? -1 : l.count > n ? 1 : 0;
}

// The first line not before seq[0..n).
uint32_t lower_bound(const uint32_t* seq, uint32_t n) {
  uint32_t lo = 0, hi = write_count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (compare_ucs(writes[mid], seq, n) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Whether a line longer than seq[0..n) begins with it.
bool begins_longer(const uint32_t* seq, uint32_t n) {
  uint32_t i = lower_bound(seq, n);
  if (i < write_count && compare_ucs(writes[i], seq, n) == 0) ++i;
  if (i == write_count || writes[i].count <= n) return false;
  for (uint32_t k = 0; k < n; ++k)
    if (writes[i].ucs[k] != seq[k]) return false;
  return true;
}

// The longest line that seq[0..n) begins with, its length in *k; null if none.
const write_line* longest(const uint32_t* seq, uint32_t n, uint32_t* k) {
  for (*k = n < 4 ? n : 4; *k > 0; --*k) {
    const uint32_t i = lower_bound(seq, *k);
    if (i < write_count && compare_ucs(writes[i], seq, *k) == 0) return &writes[i];
  }
  return nullptr;
}

// The line of exactly seq[0..n), or null.
const write_line* line_of(const uint32_t* seq, uint32_t n) {
  const uint32_t i = lower_bound(seq, n);
  return i < write_count && compare_ucs(writes[i], seq, n) == 0 ? &writes[i] : nullptr;
}

// Appends the lines that seq[0..n) splits into, longest first, as at the end of a text (what
// the writer holds always splits so).
uint32_t split(const uint32_t* seq, uint32_t n, unsigned char* bytes) {
  uint32_t length = 0;
  for (uint32_t i = 0, k; i < n; i += k) {
    const write_line* l = longest(seq + i, n - i, &k);
    if (!l) break;
    std::memcpy(bytes + length, l->code, l->length);
    length += l->length;
  }
  return length;
}

int put(unsigned char** out, uint32_t* out_left, const unsigned char* bytes, uint32_t n) {
  if (n > *out_left) return 0;
  std::memcpy(*out, bytes, n);
  *out += n;
  *out_left -= n;
  return 1;
}

// A character that continues what is held, towards a longer line, is held with it, or
// completes the line; any other lets what is held out, split into lines as at the end of a
// text, and is then taken afresh. So a character is never joined with the last of the held
// ones once the first ones have gone out: U+0BB8 U+0BCD U+0BB0, which U+0BC0 would make 0x82,
// is 0x8A 0xC3 before U+0BC1, not 0x8A and ru, as the system iconv writes them.
int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  writer& w = *static_cast<writer*>(ces->state);
  uint32_t seq[4];
  const uint32_t n = w.count;
  for (uint32_t i = 0; i < n; ++i) seq[i] = w.held[i];
  unsigned char bytes[12];
  writer next{};
  if (ucs != UCS_NO_CHAR) {
    seq[n] = ucs;
    if (begins_longer(seq, n + 1)) {
      for (uint32_t i = 0; i <= n; ++i) next.held[i] = uint16_t(seq[i]);
      next.count = uint8_t(n + 1);
      w = next;
      return 1;
    }
    if (const write_line* l = line_of(seq, n + 1)) {
      if (!put(out, out_left, l->code, l->length)) return 0;
      w = next;
      return 1;
    }
  }
  uint32_t length = split(seq, n, bytes);
  int result = 1;
  if (ucs != UCS_NO_CHAR && n > 0) {  // afresh, after what was held
    if (begins_longer(&ucs, 1)) {
      next.held[0] = uint16_t(ucs);
      next.count = 1;
    } else if (const write_line* l = line_of(&ucs, 1)) {
      std::memcpy(bytes + length, l->code, l->length);
      length += l->length;
    } else {
      result = -1;
    }
  } else if (ucs != UCS_NO_CHAR) {
    result = -1;  // neither held nor a line of its own
  }
  if (!put(out, out_left, bytes, length)) return 0;
  w = next;
  return result;
}

constexpr scheme_ops ops = {
    .open = &open,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
