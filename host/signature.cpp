// SPDX-License-Identifier: MIT
// QEL_ICONV_OPT_REMOVE_SIGNATURE and QEL_ICONV_OPT_ADD_SIGNATURE where a text starts.
#include "signature.hpp"

#include <cstring>
#include <qeliconv/forms/forms.hpp>

#include "converter.hpp"
#include "instance.hpp"
#include "loop.hpp"

namespace qel::host {

namespace {

// The targets whose encoder writes a byte-order mark of its own before a text's first
// character.
bool writes_own_mark(ces_instance* to) {
  const char* const* names = ops_of(to)->names(to);
  const unicode_forms::entry* form = names && names[0] ? unicode_forms::find(names[0]) : nullptr;
  return form && form->marked;
}

// The byte-order-mark options where a text starts: reads the text's first character through
// the source's slot (consuming the state-only bytes before it), drops it when it is a U+FEFF
// from the text's first bytes (REMOVE) and otherwise gives it back, and writes the target's
// mark before it (ADD). 0 once done; EINVAL when the input ends first (nothing but state-only
// bytes consumed: asked again with more); E2BIG when the mark does not fit (the character
// given back).
}  // namespace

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

}  // namespace qel::host
