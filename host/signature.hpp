// SPDX-License-Identifier: MIT
// The byte-order-mark options where a text starts (after opening, a reset or a flush).
#ifndef QELICONV_HOST_SIGNATURE_HPP
#define QELICONV_HOST_SIGNATURE_HPP

#include <qeliconv/qeliconv.h>

#include "converter.hpp"

namespace qel::host {

// Reads the text's first character through the source's slot (consuming the state-only
// bytes before it), drops it when it is a U+FEFF from the text's first bytes (REMOVE) and
// otherwise gives it back, and writes the target's mark before it (ADD). 0 once done; EINVAL
// when the input ends first (nothing but state-only bytes consumed: asked again with more);
// E2BIG when the mark does not fit (the character given back).
int start_text(qel_iconv_t cd, io& s);

}  // namespace qel::host

#endif
