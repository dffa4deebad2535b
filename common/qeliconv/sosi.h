/* SPDX-License-Identifier: MIT */
/* Records of the shift-out/shift-in scheme modules (IBM's double-byte EBCDIC pages), read by
 * the host's SO/SI engine.
 *
 * Such a scheme is a single-byte EBCDIC page and a double-byte set in one stream: the byte
 * shift_out (SO, 0x0E) switches to pairs, shift_in (SI, 0x0F) back to single bytes, and a text
 * starts in the single-byte state. Both halves are one 16-bit table (the scheme's first and
 * only `needs` entry): pointers 0..255 are the single bytes, and a pair of bytes lead, trail in
 * first..last is pointer 256 + (lead - first) * (last - first + 1) + (trail - first). */
#ifndef QELICONV_SOSI_H
#define QELICONV_SOSI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A value the encoder writes by `pointer` rather than by the lowest pointer the table reads as
 * it: a second code of a duplicated character, or a code that reads back as another value. */
struct sosi_encode {
  uint32_t ucs;
  uint32_t pointer;
};

/* A pair of bytes that reads as two values, a base and a combining mark (IBM1390's か゚), handed
 * out by two decode calls (module.h's second-value rule); the writer writes the two in a row
 * by it, holding the first back until the next value decides (the held-character rule). The
 * pointer has no value in the table, and the first value has a code of its own. */
struct sosi_pair {
  uint32_t pointer;
  uint32_t first;
  uint32_t second;
};

/* The scheme_ops `extra` record. */
struct sosi_scheme {
  const struct sosi_encode* encodes; /* sorted by ucs, each value once; null when count is 0 */
  uint32_t encode_count;
  uint8_t shift_out;
  uint8_t shift_in;
  uint8_t first; /* the bytes of a pair */
  uint8_t last;
  const struct sosi_pair* pairs; /* null when pair_count is 0 */
  uint32_t pair_count;
};

#ifdef __cplusplus
}
#endif

#endif
