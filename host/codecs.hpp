// SPDX-License-Identifier: MIT
// The inline steps of the conversion loop (step.hpp says what a step is), one set per kind of
// scheme the converter recognises (codec_of); the 8-bit table sets' and the "other" ones here,
// the rest beside their forms and engines.
#ifndef QELICONV_HOST_CODECS_HPP
#define QELICONV_HOST_CODECS_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

#include "euc_steps.hpp"
#include "iso2022_steps.hpp"
#include "leadtrail_engine.hpp"
#include "sosi_steps.hpp"
#include "step.hpp"
#include "unicode_steps.hpp"

namespace qel::host {

// utf16 is the marked utf-16, utf16_units utf-16be and utf-16le: their own slots serve the
// steps (a unit of theirs may be half a pair), the vector paths know their orders.
enum class codec {
  other,
  table8,
  utf8,
  ucs2,
  ucs4,
  units,
  utf7,
  euc,
  iso2022,
  leadtrail,
  sosi,
  utf16,
  utf16_units
};

// The kind of scheme an instance is, and for a fixed-width Unicode form its form.
codec codec_of(const ces_instance* ces, ucs_units::form* units = nullptr);

// The lead/trail family's steps live with its engine.
using leadtrail::dec_leadtrail;
using leadtrail::enc_leadtrail;

struct dec_other : stateless {
  explicit dec_other(ces_instance*) {}
  QEL_INLINE bool step(const unsigned char*&, size_t&, uint32_t&) { return false; }
};

struct dec_table8 : stateless {
  explicit dec_table8(ces_instance* ces) {
    auto* t = static_cast<const charset_table*>(ces->state);
    to = static_cast<const uint16_t*>(t->to_ucs);
    limit = t->code_bits == 7 ? 0x80 : 0x100;
  }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b = *p;
    if (b >= limit || to[b] == UCS_BAD_CHAR) return false;
    u = to[b];
    ++p;
    --left;
    return true;
  }
  const uint16_t* to;
  unsigned limit;
};

struct enc_other : stateless {
  explicit enc_other(ces_instance*) {}
  QEL_INLINE int step(uint32_t, unsigned char*&, size_t&) { return 2; }
};

struct enc_table8 : stateless {
  explicit enc_table8(ces_instance* ces)
      : pages(static_cast<const charset_table*>(ces->state)->from_ucs) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u > 0xFFFF) return 2;
    const uint16_t* page = pages[u >> 8];
    if (!page) return 2;
    uint16_t c = page[u & 0xFF];
    if (c > 0xFF) return 2;
    if (!room) return 0;
    *o++ = static_cast<unsigned char>(c);
    --room;
    return 1;
  }
  const uint16_t* const* pages;
};

}  // namespace qel::host

#endif
