// SPDX-License-Identifier: MIT
#include "record_check.hpp"

#include <dlfcn.h>
#include <link.h>

namespace qel::host {

namespace {

template <class F>
bool mapped_fn(F* f) {
  return mapped(reinterpret_cast<const void*>(f));
}

}  // namespace

bool mapped(const void* p) {
  Dl_info info{};
  return p && dladdr(p, &info) != 0;
}

// `iconv_module` must be an object as large as a record, of a known kind, and every pointer
// of the record and of its body that the host follows must be set and lie within a loaded
// file.
const char* record_problem(const module_record* r) {
  Dl_info info{};
  void* entry = nullptr;
  if (!dladdr1(r, &info, &entry, RTLD_DL_SYMENT) || !entry)
    return "its iconv_module is not a module record";
  auto* sym = static_cast<const ElfW(Sym)*>(entry);
  if (info.dli_saddr != r || ELF64_ST_TYPE(sym->st_info) != STT_OBJECT ||
      sym->st_size < sizeof(module_record))
    return "its iconv_module is not a module record";
  if (r->kind != MODULE_KIND_CCS && r->kind != MODULE_KIND_CES)
    return "its record is of an unknown kind";
  if (!r->body) return "its record has no body";
  if (!mapped(r->body) || !mapped_fn(r->on_event) || (r->needs && !mapped(r->needs)))
    return "its record points outside any loaded file";
  if (r->kind == MODULE_KIND_CCS) {
    auto* t = static_cast<const charset_table*>(r->body);
    if (!mapped(t->names) || !mapped(t->names[0]) || !mapped(t->from_ucs) || !mapped(t->to_ucs) ||
        !mapped_fn(t->map_from_ucs) || !mapped_fn(t->map_to_ucs))
      return "its table is incomplete";
    if (t->code_bits != 7 && t->code_bits != 8 && t->code_bits != 14 && t->code_bits != 16)
      return "its table has codes of an unknown width";
    if (t->code_bits == 16) {
      auto* p = static_cast<const pointer_table*>(t->to_ucs);
      if (!mapped(p->to_ucs) || !mapped(p->from_ucs) || !mapped(p->more) || p->page_count < 256 ||
          p->count >= UCS_BAD_CHAR || p->from_ucs != t->from_ucs)
        return "its table is incomplete";
    }
    return nullptr;
  }
  auto* o = static_cast<const scheme_ops*>(r->body);
  if (!mapped_fn(o->open) || !mapped_fn(o->close) || !mapped_fn(o->reset) || !mapped_fn(o->names) ||
      !mapped_fn(o->bits) || !mapped_fn(o->width) || !mapped_fn(o->encode) || !mapped_fn(o->decode))
    return "its scheme lacks a slot";
  return nullptr;
}

}  // namespace qel::host
