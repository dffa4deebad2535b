// SPDX-License-Identifier: MIT
// _direct_ccs: presents one table set as a byte stream, each character its code in one
// byte (codes below 0x100) or two bytes, high byte first. The set is the one the host
// names in the loaded module; the table module is loaded on event 3, released on event 4.
#include <cerrno>
#include <qeliconv/charset_module.hpp>
#include <qeliconv/scheme_module.hpp>

namespace {

const charset_table* table_of(const ces_instance* ces) {
  return static_cast<const charset_table*>(ces->state);
}

int on_event(loaded_module* module, int event, void* context) {
  switch (event) {
    case MODULE_EVENT_NOTHING_1:
    case MODULE_EVENT_NOTHING_2:
      return 0;
    case MODULE_EVENT_LOAD_DEPS: {
      if (!module->name || module->table_module) return EINVAL;
      loaded_module* table = nullptr;
      int err = qel_iconv_mod_load(module->name, MODULE_KIND_CCS, 0, &table, context);
      if (err) return err;
      module->table_module = table;
      return 0;
    }
    case MODULE_EVENT_UNLOAD_DEPS: {
      loaded_module* table = module->table_module;
      if (!table) return EINVAL;
      module->table_module = nullptr;  // first: the module is without table whatever follows
      return qel_iconv_mod_unload(table, context);
    }
    default:
      return EINVAL;
  }
}

int open(ces_instance* ces, const void*) {
  ces->state = const_cast<void*>(ces->module->table_module->record->body);
  return 0;
}

const char* const* names(ces_instance* ces) { return table_of(ces)->names; }

int bits(ces_instance* ces) {
  int32_t b = table_of(ces)->code_bits;
  return b <= 8 ? b : b >> 1;
}

int width(ces_instance* ces) {
  int32_t b = table_of(ces)->code_bits;
  return b == 16 ? 0 : b <= 8 ? 1 : 2;
}

int encode(ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left) {
  if (ucs == UCS_NO_CHAR) return 1;
  if (ucs > 0xFFFF) return -1;
  uint16_t code = table_of(ces)->map_from_ucs(uint16_t(ucs));
  if (code == UCS_BAD_CHAR) return -1;
  uint32_t n = (code & 0xFF00) ? 2 : 1;
  if (*out_left < n) return 0;
  unsigned char* o = *out;
  if (n == 2) *o++ = static_cast<unsigned char>(code >> 8);
  *o++ = static_cast<unsigned char>(code & 0xFF);
  *out = o;
  *out_left -= n;
  return 1;
}

uint32_t decode(ces_instance* ces, const unsigned char** in, uint32_t* in_left) {
  if (*in_left == 0) return UCS_NO_CHAR;
  const charset_table* t = table_of(ces);
  const unsigned char* p = *in;
  uint16_t ucs = t->map_to_ucs(p[0]);
  uint32_t n = 1;
  if (ucs == UCS_BAD_CHAR && t->code_bits > 8) {
    n = 2;
    if (*in_left < 2) return UCS_NO_CHAR;
    ucs = t->map_to_ucs(uint16_t(p[0] << 8 | p[1]));
  }
  *in = p + n;
  *in_left -= n;
  return ucs;
}

constexpr scheme_ops ops = {
    open, &qel_iconv_ces_zero, &qel_iconv_ces_no_func, names, bits, width, encode, decode, nullptr};

}  // namespace

QEL_SCHEME_MODULE(ops, on_event, nullptr);
