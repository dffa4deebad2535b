// SPDX-License-Identifier: MIT
#include "fallback.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codecs.hpp"
#include "instance.hpp"
#include "translit_table.hpp"

namespace qel::host {

namespace {

struct whole_result {
  int result;    // 1 written, 0 no room, -1 the target cannot write one of them
  size_t bytes;  // bytes written (0 unless 1)
};

// Writes `ucs[0..n)` at `op` through the target's encode slot as one unit: all of it, or
// nothing with the target's state as it was.
whole_result write_whole(ces_instance* to, encode_fn encode, const uint32_t* ucs, size_t n,
                         unsigned char* op, size_t room) {
  // The target's state before the first character, to undo a text that does not fit whole.
  // A module that declares no state size keeps none the host could restore.
  size_t size = to->state ? info_of(to)->state_size : 0;
  unsigned char small[64];
  std::vector<unsigned char> large;
  unsigned char* saved = small;
  if (size > sizeof small) {
    large.resize(size);
    saved = large.data();
  }
  if (size) std::memcpy(saved, to->state, size);

  unsigned char* o = op;
  uint32_t left = room > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(room), before = left;
  for (size_t i = 0; i < n; ++i) {
    int r = encode(to, ucs[i], &o, &left);
    if (r != 1) {
      if (size) std::memcpy(to->state, saved, size);
      return {r, 0};
    }
  }
  return {1, size_t(before - left)};
}

constexpr size_t max_escape = 64;  // values one integer's escape may take

// Strict UTF-8 to values, through the converter's own UTF-8 step.
bool utf8_values(const char* text, std::vector<uint32_t>& out) {
  auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = std::strlen(text);
  dec_utf8 step(nullptr);
  // The push runs as the loop's increment, so a value is appended only after its step succeeded.
  // On a failure `out` keeps the values read before it.
  for (uint32_t u; left > 0; out.push_back(u))
    if (!step.step(p, left, u)) return false;
  return true;
}

unsigned base_of(char conversion) {
  return conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
}

bool is_signed(char conversion) { return conversion == 'd' || conversion == 'i'; }

// The candidates of `u` in the table, or null: *n is their number.
const uint16_t* candidates(uint32_t u, unsigned& n) {
  const uint32_t* end = translit::keys + translit::count;
  // The binary search needs `keys` in ascending order; the index found then picks the entry of
  // `starts`.
  const uint32_t* k = std::lower_bound(translit::keys, end, u);
  if (k == end || *k != u) return nullptr;
  // A pool entry is the number of candidates, then for each one its length and that many UTF-16
  // units. The pointer returned stands at the first length.
  const uint16_t* p = translit::pool + translit::starts[k - translit::keys];
  n = *p;
  return p + 1;
}

// One candidate's UTF-16 units as values into `out` (room for `len`); their number.
size_t values_of(const uint16_t* units, size_t len, uint32_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = units[i];
    // A high surrogate takes the next unit with it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. The next unit is not tested, so the table must hold proper pairs.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < len)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    out[n++] = c;
  }
  return n;
}

fallback_result written(const whole_result& r) {
  return {r.result == 1 ? fate::written : r.result == 0 ? fate::no_room : fate::refused, r.bytes};
}

// `text` in place of what cannot be converted, counted as replaced.
fallback_result replaced(ces_instance* to, encode_fn encode, const std::vector<uint32_t>& text,
                         unsigned char* op, size_t room, qel_iconv_status* st) {
  whole_result r = write_whole(to, encode, text.data(), text.size(), op, room);
  if (r.result == 1 && st) ++st->replaced;
  return written(r);
}

// The replacement under QEL_ICONV_REPLACE, else (or where the target cannot write it)
// nothing, counted as skipped.
fallback_result replaced_or_dropped(const fallbacks& fb, ces_instance* to, encode_fn encode,
                                    unsigned flags, unsigned char* op, size_t room,
                                    qel_iconv_status* st) {
  if (flags & QEL_ICONV_REPLACE) {
    static const std::vector<uint32_t> question_mark{'?'};
    fallback_result r =
        replaced(to, encode, fb.replacement_set ? fb.replacement : question_mark, op, room, st);
    if (r.what != fate::refused) return r;
  }
  if (st) ++st->skipped;
  return {fate::dropped, 0};
}

// The value a refused character's transliteration and escape are made from: the character,
// but ESC, SO and SI, which ISO-2022-JP's encoder reports as U+FFFD, as the Standard's does
// (so that no escape names the bytes that switch the reader's modes).
uint32_t reported(encode_fn encode, uint32_t u) {
  const bool shift = u == 0x0E || u == 0x0F || u == 0x1B;
  return shift && encode == qel_iconv_iso2022jp_convert_from_ucs ? 0xFFFD : u;
}

}  // namespace

// Where the format pads a value to its width with spaces rather than zeros.
static bool escape_format_pads_with_spaces(const escape_format& f) {
  // As in printf, the 0 flag gives way to '-' and to a precision: "%04X" pads with zeros, "%-04X"
  // and "%04.2X" with spaces.
  return f.width > 0 && !(f.zero && !f.left && f.precision < 0);
}

void escape_format::format(uint32_t n, std::vector<uint32_t>& out) const {
  char digits[max_escape + 8];  // a precision is at most max_escape (parse_escape_format)
  int len = 0;
  unsigned base = base_of(conversion);
  const char* set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits are stored lowest first and read back from the end below. A value of 0 stores none
  // here, so the least count supplies its '0'.
  for (uint32_t v = n; v; v /= base) digits[len++] = set[v % base];
  // A precision is the least number of digits (0 writes nothing for 0); without one, one.
  int least = precision < 0 ? 1 : precision;
  while (len < least) digits[len++] = '0';
  // '+' wins over the space flag, and 0 gets no "0x". For octal, '#' adds a digit only where none
  // leads with 0: 8 becomes "010", while 0 stays "0".
  const char* prefix = "";
  if (is_signed(conversion) && plus)
    prefix = "+";
  else if (is_signed(conversion) && space)
    prefix = " ";
  else if (alternate && (conversion == 'x' || conversion == 'X') && n)
    prefix = conversion == 'x' ? "0x" : "0X";
  else if (alternate && conversion == 'o' && (len == 0 || digits[len - 1] != '0'))
    digits[len++] = '0';
  int body = int(std::strlen(prefix)) + len;
  int pad = width > body ? width - body : 0;
  // Also true without a width, but `pad` is 0 then. At most one of the three padding inserts
  // writes anything.
  bool zeros = !escape_format_pads_with_spaces(*this);
  out.insert(out.end(), before.begin(), before.end());
  if (!zeros && !left) out.insert(out.end(), size_t(pad), uint32_t(' '));
  // The prefix goes after space padding but before zeros: "%#06x" of 0xE9 has a body of 4 and a
  // pad of 2, giving "0x00e9".
  for (const char* p = prefix; *p; ++p) out.push_back(uint32_t(*p));
  if (zeros) out.insert(out.end(), size_t(pad), uint32_t('0'));
  while (len) out.push_back(uint32_t(digits[--len]));
  if (left) out.insert(out.end(), size_t(pad), uint32_t(' '));
  out.insert(out.end(), after.begin(), after.end());
}

std::vector<uint32_t> escape_format::repertoire() const {
  std::vector<uint32_t> all(before);
  all.insert(all.end(), after.begin(), after.end());
  const char* set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned d = 0; d < base_of(conversion); ++d) all.push_back(uint32_t(set[d]));
  if (escape_format_pads_with_spaces(*this)) all.push_back(' ');
  if (is_signed(conversion) && (plus || space)) all.push_back(plus ? '+' : ' ');
  // The prefix's second character is the conversion letter itself; its '0' is already among the
  // digits.
  if (alternate && (conversion == 'x' || conversion == 'X')) all.push_back(uint32_t(conversion));
  return all;
}

int parse_escape_format(const char* text, escape_format& out) {
  std::vector<uint32_t> values;
  if (!text || !utf8_values(text, values)) return EINVAL;
  // Parsed into a local and moved out only at the end, so a format that fails leaves `out`
  // untouched.
  escape_format f;
  size_t i = 0, n = values.size();
  // Stopping once `v` reaches 1000 rules out overflow. In "%12345d" the 5 is left over, is then
  // taken for the conversion, and fails. No digits at all mean 0, so "%.d" has precision 0.
  auto digits = [&](int& v) {
    v = 0;
    while (i < n && values[i] >= '0' && values[i] <= '9' && v < 1000)
      v = v * 10 + int(values[i++] - '0');
  };
  while (i < n) {
    uint32_t c = values[i++];
    std::vector<uint32_t>& text_part = f.conversion ? f.after : f.before;
    if (c != '%') {
      text_part.push_back(c);
      continue;
    }
    if (i < n && values[i] == '%') {
      text_part.push_back('%');
      ++i;
      continue;
    }
    if (f.conversion) return EINVAL;  // a second conversion
    // A leading 0 is always taken as a flag here, so "%04X" has the zero flag and width 4.
    for (; i < n; ++i) {
      uint32_t g = values[i];
      if (g == '-')
        f.left = true;
      else if (g == '0')
        f.zero = true;
      else if (g == '#')
        f.alternate = true;
      else if (g == '+')
        f.plus = true;
      else if (g == ' ')
        f.space = true;
      else
        break;
    }
    digits(f.width);
    if (i < n && values[i] == '.') {
      ++i;
      digits(f.precision);
    }
    // Modifiers that leave a value up to 0x10FFFF as it is; h and hh would cut it.
    while (i < n && (values[i] == 'l' || values[i] == 'j' || values[i] == 'z' || values[i] == 't'))
      ++i;
    if (i == n) return EINVAL;
    uint32_t conv = values[i++];
    // '*', 'h' and 's' end up here as well, since nothing above consumes them.
    if (conv != 'd' && conv != 'i' && conv != 'u' && conv != 'o' && conv != 'x' && conv != 'X')
      return EINVAL;
    // Set last: from here on text goes to `after`, and another conversion is an error.
    f.conversion = char(conv);
  }
  if (!f.conversion) return EINVAL;
  // The longest text: octal 0x10FFFF has 7 digits, and a sign or 0x prefix takes 2.
  size_t longest =
      f.before.size() + f.after.size() + size_t(std::max({f.width, f.precision, 7})) + 2;
  // "<U+%04X>" counts 3 + 1 + 7 + 2 = 13. The limit also holds width and precision to 62, which
  // `format` relies on for its digit buffer.
  if (longest > max_escape) return EINVAL;
  out = std::move(f);
  return 0;
}

fallback_result write_unmapped(fallbacks& fb, ces_instance* to, encode_fn encode, uint32_t u,
                               unsigned flags, unsigned char* op, size_t room,
                               qel_iconv_status* st) {
  u = reported(encode, u);
  if (flags & QEL_ICONV_TRANSLIT) {
    unsigned n = 0;
    const uint16_t* p = candidates(u, n);
    for (unsigned k = 0; k < n; ++k) {
      size_t len = *p++;
      uint32_t text[translit::longest];
      size_t values = values_of(p, len, text);
      p += len;
      whole_result r = write_whole(to, encode, text, values, op, room);
      if (r.result == 1) ++fb.transliterated;
      if (r.result != -1) return written(r);
    }
  }
  if (fb.unicode.conversion) {
    std::vector<uint32_t> text;
    fb.unicode.format(u, text);
    fallback_result r = replaced(to, encode, text, op, room, st);
    if (r.what != fate::refused) return r;
  }
  if (flags & (QEL_ICONV_REPLACE | QEL_ICONV_SKIP_UNMAPPED))
    return replaced_or_dropped(fb, to, encode, flags, op, room, st);
  if (flags & QEL_ICONV_TRANSLIT) {
    const uint32_t mark = '?';
    whole_result r = write_whole(to, encode, &mark, 1, op, room);
    if (r.result == 1) {
      ++fb.defaulted;
      if (st) ++st->replaced;
    }
    return written(r);
  }
  return {fate::refused, 0};
}

fallback_result write_invalid(fallbacks& fb, ces_instance* to, encode_fn encode,
                              const unsigned char* bytes, size_t n, unsigned flags,
                              unsigned char* op, size_t room, qel_iconv_status* st) {
  if (fb.bytes.conversion) {
    std::vector<uint32_t> text;
    // The escapes of all the bytes form one text, written whole or not at all and counted once: FF
    // FE under "\x%02X" becomes "\xFF\xFE" and adds 1 to `replaced`.
    for (size_t i = 0; i < n; ++i) fb.bytes.format(bytes[i], text);
    fallback_result r = replaced(to, encode, text, op, room, st);
    if (r.what != fate::refused) return r;
  }
  if (flags & (QEL_ICONV_REPLACE | QEL_ICONV_SKIP_INVALID))
    return replaced_or_dropped(fb, to, encode, flags, op, room, st);
  return {fate::refused, 0};
}

bool target_writes(ces_instance* to, encode_fn encode, const std::vector<uint32_t>& ucs) {
  std::vector<unsigned char> state;
  if (to->state && info_of(to)->state_size) {
    auto* p = static_cast<unsigned char*>(to->state);
    state.assign(p, p + info_of(to)->state_size);
  }
  std::vector<unsigned char> scratch(64 + ucs.size() * 16);
  whole_result c = write_whole(to, encode, ucs.data(), ucs.size(), scratch.data(), scratch.size());
  if (!state.empty()) std::memcpy(to->state, state.data(), state.size());
  return c.result == 1;
}

}  // namespace qel::host
