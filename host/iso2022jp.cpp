// SPDX-License-Identifier: MIT
// The ISO-2022-JP engine: the decoder and encoder of the WHATWG Encoding Standard's
// ISO-2022-JP, over the scheme's JIS X 0208 table and its half-width katakana map.
//
// Reader: the Standard's states ASCII, Roman (JIS X 0201: 0x5C is U+00A5, 0x7E U+203E),
// katakana (0x21..0x5F as U+FF61..U+FF9F) and the two-byte codes (ESC $ @ and ESC $ B both
// lead there). An escape sequence is consumed alone (UCS_STATE_ONLY); one that follows
// another with no character between them is an error, as in the Standard. Where the
// Standard takes back bytes after an error, the bad character is only the ESC or the lead
// byte, and the rest is read again; at the end of the input, where an escape sequence cut
// short is only incomplete here, the converter does the same (converter.cpp).
//
// Writer: ASCII, Roman or JIS X 0208, switching with ESC ( B, ESC ( J and ESC $ B written
// together with the character that needs them, and back to ASCII at the end of the text.
// Half-width katakana are written as their full-width forms, U+2212 as U+FF0D's code. A
// character it cannot write is refused with nothing written, the mode left as it was; ESC, SO
// and SI are refused as U+FFFD, the value their escapes are written with (fallback.cpp).
#include <qeliconv/host.h>
#include <qeliconv/iso2022jp.h>
#include <qeliconv/module.h>

#include <cerrno>
#include <cstdint>

#include "engine.hpp"
#include "internal.hpp"

namespace {

constexpr unsigned char esc = 0x1B;

// The decoder's modes between characters (the Standard's trail-byte and escape states last
// only within one call here), and the encoder's.
enum mode : uint8_t { ascii, roman, katakana, jis0208 };

// What changes while converting: the part of the block the host copies and restores. One
// instance decodes or encodes, never both.
struct dynamic_state {
  uint8_t mode;    // decoder: the mode in force; encoder: the mode written
  uint8_t output;  // decoder: the last thing read was an escape sequence
};

struct iso2022jp_state {
  dynamic_state now;  // first, as engine::open checks
  const charset_table* jis;
  const uint16_t* katakana;  // U+FF61..U+FF9F -> the full-width form written
};

namespace engine = qel::host::engine;

iso2022jp_state& state_of(ces_instance* ces) { return *engine::state_of<iso2022jp_state>(ces); }

bool is_graphic(unsigned b) { return b - 0x21 < 0x5E; }

// The mode an escape sequence ESC b1 b2 selects, or -1 for none.
int escape_mode(unsigned b1, unsigned b2) {
  if (b1 == '(') return b2 == 'B' ? ascii : b2 == 'J' ? roman : b2 == 'I' ? katakana : -1;
  if (b1 == '$') return b2 == '@' || b2 == 'B' ? jis0208 : -1;
  return -1;
}

const unsigned char to_ascii[3] = {esc, '(', 'B'}, to_roman[3] = {esc, '(', 'J'},
                    to_jis[3] = {esc, '$', 'B'};

}  // namespace

extern "C" {

QEL_API int qel_iconv_iso2022jp_open(ces_instance* ces, const void*) {
  const auto* rec = engine::scheme_record<iso2022jp_scheme>(ces);
  const charset_table* jis = engine::needs_of(ces) ? qel::host::need_table(ces, 0) : nullptr;
  if (!jis || !rec || !rec->katakana) return EINVAL;
  return engine::open<iso2022jp_state, &iso2022jp_state::now>(ces, [&](iso2022jp_state& st) {
    st = {{ascii, 0}, jis, rec->katakana};
    return true;
  });
}

QEL_API int qel_iconv_iso2022jp_close(ces_instance* ces) {
  return engine::close<iso2022jp_state>(ces);
}

QEL_API void qel_iconv_iso2022jp_reset(ces_instance* ces) {
  if (auto* st = engine::state_of<iso2022jp_state>(ces)) st->now = {ascii, 0};
}

QEL_API int qel_iconv_iso2022jp_convert_from_ucs(ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left) {
  iso2022jp_state& st = state_of(ces);
  unsigned char buf[5];
  uint32_t len = 0;
  uint8_t next = st.now.mode;
  auto switch_to = [&](uint8_t mode, const unsigned char* seq) {
    for (int i = 0; i < 3; ++i) buf[len++] = seq[i];
    next = mode;
  };
  const uint8_t mode = st.now.mode;
  if (ucs == UCS_NO_CHAR) {
    if (mode != ascii) switch_to(ascii, to_ascii);
  } else if (ucs < 0x80 || ucs == 0xA5 || ucs == 0x203E) {
    // ESC, SO and SI written as characters would change the reader's state.
    if (ucs == 0x0E || ucs == 0x0F || ucs == esc) return -1;
    bool roman_char = ucs == 0xA5 || ucs == 0x203E;
    if (roman_char || (mode == roman && ucs != 0x5C && ucs != 0x7E)) {
      if (mode != roman) switch_to(roman, to_roman);
      buf[len++] = static_cast<unsigned char>(ucs == 0xA5 ? 0x5C : ucs == 0x203E ? 0x7E : ucs);
    } else {
      if (mode != ascii) switch_to(ascii, to_ascii);
      buf[len++] = static_cast<unsigned char>(ucs);
    }
  } else {
    uint32_t u = ucs == 0x2212 ? 0xFF0D : ucs;
    if (u >= 0xFF61 && u <= 0xFF9F) u = st.katakana[u - 0xFF61];
    if (u >= UCS_BAD_CHAR) return -1;
    uint16_t pointer = st.jis->map_from_ucs(static_cast<uint16_t>(u));
    if (pointer >= 94 * 94) return -1;  // none, or a code of the Shift_JIS extensions
    if (mode != jis0208) switch_to(jis0208, to_jis);
    buf[len++] = static_cast<unsigned char>(pointer / 94 + 0x21);
    buf[len++] = static_cast<unsigned char>(pointer % 94 + 0x21);
  }
  if (!engine::put(out, out_left, buf, len)) return 0;
  st.now.mode = next;
  return 1;
}

QEL_API uint32_t qel_iconv_iso2022jp_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                    uint32_t* in_left) {
  iso2022jp_state& st = state_of(ces);
  const unsigned char* p = *in;
  const uint32_t left = *in_left;
  if (left == 0) return UCS_NO_CHAR;
  // Bytes read as a character or an error, not an escape sequence.
  auto read = [&](uint32_t used, uint32_t result) {
    st.now.output = 0;
    return engine::take(in, in_left, used, result);
  };
  const unsigned b = p[0];
  if (b == esc) {
    // Not an escape sequence of this scheme: the ESC alone is bad, the rest read again.
    if (left < 2) return UCS_NO_CHAR;
    if (p[1] != '(' && p[1] != '$') return read(1, UCS_BAD_CHAR);
    if (left < 3) return UCS_NO_CHAR;
    int mode = escape_mode(p[1], p[2]);
    if (mode < 0) return read(1, UCS_BAD_CHAR);
    st.now.mode = static_cast<uint8_t>(mode);
    const bool after_escape = st.now.output;
    st.now.output = 1;
    // A second one with no character since the first is an error.
    return engine::take(in, in_left, 3, after_escape ? UCS_BAD_CHAR : UCS_STATE_ONLY);
  }
  switch (st.now.mode) {
    case ascii:
    case roman:
      if (b >= 0x80 || b == 0x0E || b == 0x0F) return read(1, UCS_BAD_CHAR);
      if (st.now.mode == roman && (b == 0x5C || b == 0x7E))
        return read(1, b == 0x5C ? 0xA5 : 0x203E);
      return read(1, b);
    case katakana:
      return read(1, b >= 0x21 && b <= 0x5F ? 0xFF61 - 0x21 + b : UCS_BAD_CHAR);
    default: {
      if (!is_graphic(b)) return read(1, UCS_BAD_CHAR);
      if (left < 2) return UCS_NO_CHAR;
      const unsigned t = p[1];
      // An ESC after the lead byte ends the bad character before it.
      if (t == esc) return read(1, UCS_BAD_CHAR);
      if (!is_graphic(t)) return read(2, UCS_BAD_CHAR);
      return read(2, st.jis->map_to_ucs(static_cast<uint16_t>((b - 0x21) * 94 + t - 0x21)));
    }
  }
}

}  // extern "C"
