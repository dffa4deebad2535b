/* SPDX-License-Identifier: MIT */
/* Records of the gb18030 scheme modules (gb18030, gbk), read by the host's gb18030 engine:
 * the lead/trail engine for the one- and two-byte codes, and the four-byte codes around it. */
#ifndef QELICONV_GB18030_H
#define QELICONV_GB18030_H

#include <qeliconv/leadtrail.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One run of gb18030's four-byte codes: the run's first pointer and first code point; the
 * pointer of the four bytes b1 b2 b3 b4 is ((b1 - 0x81) * 10 + b2 - 0x30) * 1260 +
 * (b3 - 0x81) * 10 + b4 - 0x30. A run ends where the next begins. */
struct gb18030_range {
  uint32_t pointer;
  uint32_t ucs;
};

/* The scheme-wide `extra` record of scheme_ops. */
struct gb18030_scheme {
  /* The lead/trail engine's record for the one- and two-byte codes, which the gb18030 engine
   * opens it over: the single bytes, leads 0x81..0xFE and trails 0x40..0x7E, 0x80..0xFE over
   * the two-byte table. */
  struct leadtrail_scheme two_byte;
  const struct gb18030_range* ranges; /* ascending in both fields, the first at pointer 0 */
  uint32_t range_count;
  uint32_t writes_four_bytes; /* 0: a value without a two-byte code cannot be written */
};

#ifdef __cplusplus
}
#endif

#endif
