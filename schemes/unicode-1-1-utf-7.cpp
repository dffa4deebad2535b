// unicode-1-1-utf-7: RFC 2152 UTF-7 for the Basic Multilingual Plane.
//
// The encoder writes only the classes below directly and base64-encodes everything else,
// the RFC's optional direct characters included; the decoder accepts exactly what the
// encoder can write, plus "+-". A character's 16 bits straddle digit boundaries (three
// characters fill eight digits), so 0, 4 or 2 bits are carried from call to call.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <array>
#include <cstdint>
#include <qeliconv/scheme_module.hpp>

namespace {

enum utf7_class : uint8_t {
  UTF7_DIRECT,   // written as itself; ends a run without "-"
  UTF7_DIGIT,    // a base64 digit, written as itself; ends a run with "-"
  UTF7_ENCODED,  // written inside a run only
  UTF7_PLUS,     // "+": "+-" outside a run, digits inside
  UTF7_MINUS,    // "-": ends a run and is absorbed by the decoder
  UTF7_FLUSH,    // UCS_NO_CHAR: the end of a text
};

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Class of every value below 0x80; everything above is UTF7_ENCODED (but 0xFFFF).
constexpr std::array<uint8_t, 128> ascii_classes = [] {
  std::array<uint8_t, 128> c{};
  for (int u = 0; u < 128; ++u) {
    if (u <= 0x20 || (u >= 0x27 && u <= 0x29) || u == ',' || u == '.' || u == ':' || u == '?')
      c[u] = UTF7_DIRECT;
    else if (u == '/' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
      c[u] = UTF7_DIGIT;
    else if (u == '+')
      c[u] = UTF7_PLUS;
    else if (u == '-')
      c[u] = UTF7_MINUS;
    else
      c[u] = UTF7_ENCODED;
  }
  return c;
}();

// Digit value of every byte, 0xFF for a byte outside the alphabet.
constexpr std::array<uint8_t, 256> digit_values = [] {
  std::array<uint8_t, 256> d{};
  for (auto& v : d) v = 0xFF;
  for (int i = 0; i < 64; ++i) d[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return d;
}();

inline utf7_class classify(uint32_t ucs) {
  if (ucs < 0x80) return static_cast<utf7_class>(ascii_classes[ucs]);
  return ucs == UCS_NO_CHAR ? UTF7_FLUSH : UTF7_ENCODED;
}

// Two bytes at ces->state, zeroed by the host's open and reset.
//   phase: 0 outside a run; inside a run 1 (no bits carried), 2 (4 bits), 3 (2 bits).
//   carry: encoder, the carried low bits of the last character already placed at the top
//   of a 6-bit digit (bits 7-6 are leftovers, masked off); decoder, the last digit read
//   of a group that leaves bits over. Not cleared when a run ends.
struct utf7_state {
  int8_t phase;
  uint8_t carry;
};

constexpr const char* const names_list[] = {"unicode-1-1-utf-7", "utf-7", nullptr};

const char* const* names(ces_instance*) { return names_list; }

// Writes the digits of character c inside a run and moves the phase on; 2 or 3 bytes.
inline unsigned char* put_digits(utf7_state& s, uint32_t c, unsigned char* p) {
  switch (s.phase) {
    case 2:
      *p++ = alphabet[(s.carry & 0x3C) | c >> 14];
      *p++ = alphabet[(c >> 8) & 0x3F];
      *p++ = alphabet[(c >> 2) & 0x3F];
      s.carry = static_cast<uint8_t>(c << 4);
      s.phase = 3;
      break;
    case 3:
      *p++ = alphabet[(s.carry & 0x30) | c >> 12];
      *p++ = alphabet[(c >> 6) & 0x3F];
      *p++ = alphabet[c & 0x3F];
      s.phase = 1;
      break;
    default:  // 0 or 1: nothing carried
      *p++ = alphabet[c >> 10];
      *p++ = alphabet[(c >> 4) & 0x3F];
      s.carry = static_cast<uint8_t>(c << 2);
      s.phase = 2;
      break;
  }
  return p;
}

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs > 0xFFFF) return -1;
  utf7_state& s = *static_cast<utf7_state*>(ces->state);
  const utf7_class k = classify(ucs);
  const uint32_t p = s.phase == 2 || s.phase == 3;  // a closing digit is pending
  const auto byte = static_cast<unsigned char>(ucs);
  uint32_t room;
  // Every case states its room first, so that "no room" leaves everything untouched.
  if (s.phase == 0) {
    switch (k) {
      case UTF7_FLUSH:
        return 1;
      case UTF7_PLUS:
        room = 2;
        break;
      case UTF7_ENCODED:
        room = 3;
        break;
      default:
        room = 1;
        break;
    }
  } else {
    switch (k) {
      case UTF7_FLUSH:
        if (!p) return 1;
        room = 1;
        break;
      case UTF7_DIRECT:
        room = p + 1;
        break;
      default:  // a digit, "+" or "-", or a character written as digits
        room = p + 2;
        break;
    }
  }
  if (*out_left < room) return 0;

  unsigned char* o = *out;
  if (s.phase == 0) {
    if (k == UTF7_PLUS) {
      *o++ = '+';
      *o++ = '-';
    } else if (k == UTF7_ENCODED) {
      *o++ = '+';
      o = put_digits(s, ucs, o);
    } else {
      *o++ = byte;
    }
  } else if (k == UTF7_ENCODED || k == UTF7_PLUS) {
    o = put_digits(s, ucs, o);
  } else {
    if (p) *o++ = alphabet[s.carry & 0x3F];  // the carried bits, padded with zeros
    if (k != UTF7_FLUSH) {  // the flush leaves the run open: no "-" is needed at the end
      if (k != UTF7_DIRECT) *o++ = '-';
      s.phase = 0;
      *o++ = byte;
    }
  }
  *out = o;
  *out_left -= room;
  return 1;
}

// Reads the group of n (3 or 2) digits at q and returns its character, or UCS_BAD_CHAR
// when a byte of it is no digit (the state is then kept as it was).
inline uint32_t read_group(utf7_state& s, const unsigned char* q, int n) {
  const uint32_t d1 = digit_values[q[0]], d2 = digit_values[q[1]];
  const uint32_t d3 = n == 3 ? digit_values[q[2]] : 0;
  if ((d1 | d2 | d3) & 0x80) return UCS_BAD_CHAR;
  uint32_t c;
  switch (s.phase) {
    case 2:
      c = (s.carry & 0x03u) << 14 | d1 << 8 | d2 << 2 | d3 >> 4;
      s.carry = static_cast<uint8_t>(d3);
      s.phase = 3;
      break;
    case 3:
      c = (s.carry & 0x0Fu) << 12 | d1 << 6 | d2;
      s.phase = 1;
      break;
    default:  // 0 or 1
      c = d1 << 10 | d2 << 4 | d3 >> 2;
      s.carry = static_cast<uint8_t>(d3);
      s.phase = 2;
      break;
  }
  // 0xFFFF is no character and would read as UCS_NO_CHAR, which promises nothing consumed.
  return c == UCS_NO_CHAR ? UCS_BAD_CHAR : c;
}

inline utf7_class classify_byte(uint32_t b) {
  return b < 0x80 ? static_cast<utf7_class>(ascii_classes[b]) : UTF7_ENCODED;
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  const unsigned char* q = *in;
  utf7_state& s = *static_cast<utf7_state*>(ces->state);
  auto take = [&](uint32_t used, uint32_t value) {
    *in = q + used;
    *in_left = left - used;
    return value;
  };
  uint32_t b = q[0];
  utf7_class k = classify_byte(b);
  if (k == UTF7_ENCODED) return take(1, UCS_BAD_CHAR);  // in any phase; a run stays open

  uint32_t at = 0;  // bytes before b: 1 after a run-ending "-"
  if (s.phase != 0) {
    if (k == UTF7_DIGIT || k == UTF7_PLUS) {
      const uint32_t n = s.phase == 3 ? 2 : 3;
      if (left < n) return UCS_NO_CHAR;
      return take(n, read_group(s, q, static_cast<int>(n)));
    }
    if (k == UTF7_MINUS) {  // absorbed together with the byte after it
      if (left < 2) return UCS_NO_CHAR;
      at = 1;
      b = q[1];
      k = classify_byte(b);
    }
    // The run ends here, but the phase is written only once the call can no longer answer
    // UCS_NO_CHAR: a "-" at the end of the input is given back with the run still open.
  }

  if (k != UTF7_PLUS) {
    s.phase = 0;
    // After a run-ending "-" a byte that is never written outside a run is as invalid as
    // anywhere else; the "-" goes with it.
    return take(at + 1, k == UTF7_ENCODED ? UCS_BAD_CHAR : b);
  }
  if (left - at < 2) return UCS_NO_CHAR;
  const utf7_class k2 = classify_byte(q[at + 1]);
  if (k2 == UTF7_MINUS) {
    s.phase = 0;
    return take(at + 2, '+');
  }
  if (k2 == UTF7_DIGIT || k2 == UTF7_PLUS) {
    if (left - at < 4) return UCS_NO_CHAR;
    s.phase = 0;
    return take(at + 4, read_group(s, q + at + 1, 3));
  }
  s.phase = 0;
  return take(at + 1, UCS_BAD_CHAR);  // only the "+": the byte after it is read next
}

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
