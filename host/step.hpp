// SPDX-License-Identifier: MIT
// What every inline step of the conversion loop is built on. A step handles only the regular
// case, whose result no module can differ on; anything else (a byte-order mark, invalid
// input, a character the target lacks, the first character of a UCS stream) answers "slow"
// and the loop calls the module itself, so every answer stays the module's own.
//   Decoders: step(p, left, u) true with the character read and the input advanced, or
//   false for "slow". Encoders: step(u, o, room) 1 written, 0 no room (nothing written),
//   2 for "slow".
#ifndef QELICONV_HOST_STEP_HPP
#define QELICONV_HOST_STEP_HPP

#include <qeliconv/module.h>

#include <qeliconv/forms/ucs_units.hpp>

#define QEL_INLINE [[gnu::always_inline]] inline

namespace qel::host {

// One side of a converter as its step sees it: the instance and, for a fixed-width Unicode
// form, the form (found once, at open).
struct side {
  ces_instance* ces;
  ucs_units::form units;
};

// What the loop asks of every step that keeps nothing of its own: undo() gives back what a
// character read changed, sync_in()/sync_out() load and store state kept aside in registers.
struct stateless {
  void undo() {}
  void sync_in() {}
  void sync_out() {}
};

// A step for a side: built from the side where it needs the form, else from the instance.
template <class S>
S make_step(const side& s) {
  if constexpr (requires { S(s); })
    return S(s);
  else
    return S(s.ces);
}

}  // namespace qel::host

#endif
