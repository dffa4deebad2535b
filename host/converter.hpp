// SPDX-License-Identifier: MIT
// The converter handle behind qel_iconv_t, as the loop (loop.hpp), the fast paths (paths/) and
// the options (line_ends.cpp, signature.cpp) see it.
#ifndef QELICONV_HOST_CONVERTER_HPP
#define QELICONV_HOST_CONVERTER_HPP

#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fallback.hpp"
#include "instance.hpp"
#include "step.hpp"

namespace qel::host {

// The positions of one run of the loop.
struct io {
  const unsigned char* ip;
  size_t ileft;
  unsigned char* op;
  size_t oleft;

  // Moves both positions to where an inner loop got, their counts with them.
  void advance(const unsigned char* to_ip, unsigned char* to_op) {
    ileft -= size_t(to_ip - ip);
    ip = to_ip;
    oleft -= size_t(to_op - op);
    op = to_op;
  }
};

// The positions and the characters left that a fast path inside the steps' loop takes and
// gives back (loop.hpp's `Bulk`).
struct bulk_positions {
  const unsigned char* ip;
  size_t ileft;
  unsigned char* op;
  size_t oleft;
  size_t max_chars;
};

// The maps a fast path builds for its pair (paths/): built on the pair's first open, then
// read, never written, by every converter of the pair (pairs.hpp). On cache lines of their own,
// so that no writable data of another thread shares one with them.
struct alignas(64) path_maps {
  virtual ~path_maps() = default;
};

// Returns 0 or an errno value; converts at most `max_chars` characters.
using run_fn = int (*)(qel_iconv_converter*, io&, unsigned, qel_iconv_status*, size_t max_chars);

}  // namespace qel::host

// On lines of its own: a converter's state and counts are written by every call, and two
// converters one thread opened one after the other would otherwise share the line between
// them, and each slow the other when two threads convert with them.
struct alignas(64) qel_iconv_converter {
  ces_instance* from = nullptr;  // decodes the input: &from_block.ces once open
  ces_instance* to = nullptr;    // encodes the output: &to_block.ces once open
  // The fixed-width Unicode form of each side, where it is one (codec_of).
  ucs_units::form from_units{}, to_units{};
  uint32_t (*decode)(ces_instance*, const unsigned char**, uint32_t*) = nullptr;
  int (*encode)(ces_instance*, uint32_t, unsigned char**, uint32_t*) = nullptr;
  size_t snapshot_size = 0;  // decoder state restored when a decoded character is not written
  qel::host::run_fn run = nullptr;
  // The maps of the fast path picked for the pair, if it has any: the pair's (pairs.hpp).
  const qel::host::path_maps* maps = nullptr;
  // Under QEL_ICONV_OPT_SWAP_LFNL: the loop `run` wraps, and which sides trade 0x15 and 0x25.
  qel::host::run_fn inner = nullptr;
  bool swap_from = false, swap_to = false;
  unsigned swap_options = 0;
  // Flags every call uses on top of its own: the //TRANSLIT and //IGNORE suffixes of the
  // target's name, QEL_ICONV_OPT_TRANSLIT, the escape formats.
  unsigned flags = 0;
  // What stands for what cannot be converted, and its counts.
  qel::host::fallbacks fb;
  // QEL_ICONV_OPT_REMOVE_SIGNATURE and QEL_ICONV_OPT_ADD_SIGNATURE, and whether the text has
  // not yet come to its first character (after opening, a reset or a flush).
  unsigned signature_options = 0;
  bool at_text_start = true;
  // The two sides, in the converter's one allocation.
  qel::host::instance_block from_block, to_block;

  qel::host::side from_side() const { return {from, from_units}; }
  qel::host::side to_side() const { return {to, to_units}; }
};

namespace qel::host {

// The loop for the converter's pair (paths.cpp): a fast path's, or the generic steps'.
void pick_run(qel_iconv_converter* cd);

}  // namespace qel::host

#endif
