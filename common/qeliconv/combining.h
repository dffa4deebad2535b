/* SPDX-License-Identifier: MIT */
/* Records of the combining-diacritic scheme modules (ISO 6937, T.61, ANSI X3.110, TCVN 5712,
 * and CP1255 and CP1258 as the system iconv reads them), read by the host's combining engine.
 *
 * Such a scheme is single bytes, some of them combining marks, and pairs of a mark and the
 * letter it belongs to read as one character. In the sets of the teletex family the mark
 * comes first (a diacritic byte, then the letter: 0xC2 0x65 is U+00E9) and is nothing alone;
 * in the Windows and Vietnamese sets it comes after its base (0x65 0xEC is U+00E9 in CP1258)
 * and is a character alone (U+0301), and the character a pair reads as may take a further
 * mark (CP1255: U+05E9 U+05BC U+05C1 is U+FB2C). Every table is generated data
 * (tools/generators/gen_combining.py). */
#ifndef QELICONV_COMBINING_H
#define QELICONV_COMBINING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COMBINING_MARK_FIRST 0 /* a diacritic byte before its letter */
#define COMBINING_MARK_AFTER 1 /* a mark after its base */

/* bytes[]: what a byte reads as alone, if not a value. */
#define COMBINING_INVALID 0xFFFFFFFEu   /* no character */
#define COMBINING_DIACRITIC 0xFFFFFFFDu /* COMBINING_MARK_FIRST: a diacritic byte */

/* A pair read as one character. COMBINING_MARK_FIRST: `first` is the diacritic byte and
 * `second` the byte after it. COMBINING_MARK_AFTER: `first` is the value read so far (a
 * single byte's, or a pair's) and `second` the mark's byte. */
struct combining_pair {
  uint32_t first;
  uint32_t second;
  uint32_t ucs;
};

/* How a value is written: one to three bytes. */
struct combining_write {
  uint32_t ucs;
  uint8_t length;
  uint8_t bytes[3];
};

/* The scheme_ops `extra` record. */
struct combining_scheme {
  uint32_t order;                     /* COMBINING_MARK_FIRST or _AFTER */
  const uint32_t* bytes;              /* 256: a value, COMBINING_INVALID or _DIACRITIC */
  const struct combining_pair* pairs; /* sorted by first, then second; no key twice */
  uint32_t pair_count;
  const struct combining_write* writes; /* every value written, sorted by ucs, none twice */
  uint32_t write_count;
};

#ifdef __cplusplus
}
#endif

#endif
