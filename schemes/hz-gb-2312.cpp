// SPDX-License-Identifier: MIT
// hz-gb-2312: HZ (RFC 1843), GB 2312 in seven bits for mail and news, as Python's hz codec
// reads and writes it: ASCII, "~{" to GB 2312 (two bytes 0x21..0x7E each), "~}" back to
// ASCII, "~~" for a tilde and "~" before a line feed for nothing, the last three in ASCII only.
// The writer goes back to ASCII before every ASCII character, line ends included, and at the
// end of the text. The table is gb_2312-80, loaded as the module's run-time dependency.
#include <cerrno>
#include <qeliconv/charset_module.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {
    "hz-gb-2312" /* IANA */,
    "HZ" /* Python, ICU */,
    "hzgb" /* Python */,
    nullptr,
};

constexpr const char* table_name = "gb_2312-80";

// The one byte of state, in the host's zeroed block: 0 in ASCII, 1 in GB 2312. A converter
// instance serves one direction, so the reader and the writer each have their own.
unsigned char& mode(ces_instance* ces) { return *static_cast<unsigned char*>(ces->state); }

const charset_table* table(const ces_instance* ces) {
  return static_cast<const charset_table*>(ces->module->table_module->record->body);
}

int on_event(loaded_module* module, int event, void* context) {
  switch (event) {
    case MODULE_EVENT_NOTHING_1:
    case MODULE_EVENT_NOTHING_2:
      return 0;
    case MODULE_EVENT_LOAD_DEPS: {
      if (module->table_module) return EINVAL;
      loaded_module* t = nullptr;
      int err = qel_iconv_mod_load(table_name, MODULE_KIND_CCS, 0, &t, context);
      if (err) return err;
      module->table_module = t;
      return 0;
    }
    case MODULE_EVENT_UNLOAD_DEPS: {
      loaded_module* t = module->table_module;
      if (!t) return EINVAL;
      module->table_module = nullptr;
      return qel_iconv_mod_unload(t, context);
    }
    default:
      return EINVAL;
  }
}

int open(ces_instance* ces, const void* arg) {
  if (!ces->module->table_module) return EINVAL;
  return qel_iconv_ces_open_func(ces, arg);
}

const char* const* names(ces_instance*) { return names_list; }

// Writes n bytes, all or none.
int put(unsigned char** out, uint32_t* out_left, const unsigned char* b, uint32_t n) {
  if (*out_left < n) return 0;
  for (uint32_t i = 0; i < n; ++i) (*out)[i] = b[i];
  *out += n;
  *out_left -= n;
  return 1;
}

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  unsigned char b[6];
  uint32_t n = 0;
  const bool gb = mode(ces) != 0;
  if (ucs == UCS_NO_CHAR) {
    if (!gb) return 1;
    b[0] = '~', b[1] = '}';
    if (!put(out, out_left, b, 2)) return 0;
    mode(ces) = 0;
    return 1;
  }
  if (ucs < 0x80) {
    if (gb) b[n++] = '~', b[n++] = '}';
    b[n++] = static_cast<unsigned char>(ucs);
    if (ucs == '~') b[n++] = '~';
    if (!put(out, out_left, b, n)) return 0;
    mode(ces) = 0;
    return 1;
  }
  if (ucs > 0xFFFF) return -1;
  const uint16_t code = table(ces)->map_from_ucs(uint16_t(ucs));
  if (code == UCS_BAD_CHAR) return -1;
  if (!gb) b[n++] = '~', b[n++] = '{';
  b[n++] = static_cast<unsigned char>(code >> 8);
  b[n++] = static_cast<unsigned char>(code & 0xFF);
  if (!put(out, out_left, b, n)) return 0;
  mode(ces) = 1;
  return 1;
}

uint32_t take(const unsigned char** in, uint32_t* in_left, uint32_t n, uint32_t value) {
  *in += n;
  *in_left -= n;
  return value;
}

// Errors are one byte, as Python's: the next byte is read again.
uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  const unsigned char* p = *in;
  const bool gb = mode(ces) != 0;
  if (p[0] >= 0x80) return take(in, in_left, 1, UCS_BAD_CHAR);
  if (p[0] == '~') {
    if (*in_left < 2) return UCS_NO_CHAR;
    switch (p[1]) {
      case '~':
        return gb ? take(in, in_left, 1, UCS_BAD_CHAR) : take(in, in_left, 2, '~');
      case '{':
        if (gb) break;
        mode(ces) = 1;
        return take(in, in_left, 2, UCS_STATE_ONLY);
      case '}':
        if (!gb) break;
        mode(ces) = 0;
        return take(in, in_left, 2, UCS_STATE_ONLY);
      case '\n':
        if (gb) break;
        return take(in, in_left, 2, UCS_STATE_ONLY);  // a line continued
      default:
        break;
    }
    return take(in, in_left, 1, UCS_BAD_CHAR);
  }
  if (!gb) return take(in, in_left, 1, p[0]);
  if (*in_left < 2) return UCS_NO_CHAR;
  if (p[1] < 0x21 || p[1] > 0x7E) return take(in, in_left, 1, UCS_BAD_CHAR);
  const uint16_t u = table(ces)->map_to_ucs(uint16_t(p[0] << 8 | p[1]));
  if (u == UCS_BAD_CHAR) return take(in, in_left, 1, UCS_BAD_CHAR);
  return take(in, in_left, 2, u);
}

constexpr scheme_ops ops = {
    .open = &open,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,  // one byte, two, or an escape and two
    .encode = &encode,
    .decode = &decode,
    .extra = nullptr,
};

}  // namespace

QEL_SCHEME_MODULE(ops, on_event, nullptr);
