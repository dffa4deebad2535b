/* SPDX-License-Identifier: MIT */
/* Records of the lead/trail-byte scheme modules (Shift_JIS, EUC-KR, Big5), read by the
 * host's lead/trail engine.
 *
 * Such a scheme is single bytes, some of them characters alone, and pairs of a lead byte
 * and a trail byte. The pair is a pointer into a 16-bit table (the scheme's first and only
 * `needs` entry): leads and trails are numbered in the order of their ranges, and the
 * pointer is lead number * trail count + trail number. The scheme's `extra` record says
 * which bytes are what and the few rules of its own. GBK and gb18030 can use the engine for
 * their single bytes and two-byte codes and keep their four-byte forms in their own slots,
 * around the engine's. */
#ifndef QELICONV_LEADTRAIL_H
#define QELICONV_LEADTRAIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes first..last. */
struct leadtrail_bytes {
  uint8_t first;
  uint8_t last;
};

#define LEADTRAIL_BOTH 0       /* read and written */
#define LEADTRAIL_WRITE_ONLY 1 /* written, but the byte reads as something else */
#define LEADTRAIL_READ_ONLY 2  /* read, but the value is written otherwise */

/* The values ucs..ucs+count-1 as the single bytes byte..byte+count-1. */
struct leadtrail_single {
  uint32_t ucs;
  uint16_t count;
  uint8_t byte;
  uint8_t direction; /* LEADTRAIL_BOTH, _WRITE_ONLY or _READ_ONLY */
};

/* A pointer that reads as two values, handed out by two decode calls (module.h). */
struct leadtrail_pair {
  uint32_t pointer;
  uint32_t first;
  uint32_t second;
};

/* A value the encoder writes as another one (Shift_JIS: U+2212 as U+FF0D). */
struct leadtrail_alias {
  uint32_t ucs;
  uint32_t as;
};

/* The scheme_ops `extra` record. Every list may be null when its count is 0. */
struct leadtrail_scheme {
  /* Single bytes: the decoder reads these; the encoder tries them, in this order, before
   * the table. A byte neither single nor lead is invalid alone. */
  const struct leadtrail_single* singles;
  uint32_t single_count;
  const struct leadtrail_bytes* leads;
  uint32_t lead_count;
  const struct leadtrail_bytes* trails;
  uint32_t trail_count;
  /* Pointers private_first.. (private_count of them) read as private_ucs.., never written
   * (Shift_JIS: the user-defined area). They must have no value in the table. */
  uint32_t private_first;
  uint32_t private_count;
  uint32_t private_ucs;
  /* Pointers that read as two values; they must have no value in the table. */
  const struct leadtrail_pair* pairs;
  uint32_t pair_count;
  /* Encoder rules: values written as another value; pointers never written
   * (excluded_first.., excluded_count of them); values written by their last pointer
   * rather than their first. */
  const struct leadtrail_alias* aliases;
  uint32_t alias_count;
  uint32_t excluded_first;
  uint32_t excluded_count;
  const uint32_t* last_pointer;
  uint32_t last_pointer_count;
};

/* Pointers first..first+count-1. */
struct leadtrail_span {
  uint32_t first;
  uint32_t count;
};

/* The scheme_ops `extra` record of a scheme opened by qel_iconv_leadtrail_open_extended: a
 * lead/trail scheme with the rules of EUC's third code set and of JIS X 0213's composed
 * characters, which the plain record has no room for.
 *
 * `prefix`, when not 0, is a byte (EUC's SS3, 0x8F) before a lead of `prefix_leads` and a
 * trail whose pointer lies in a second area after the first: leads * trails + number of the
 * lead among prefix_leads * trails + trail number; the table then covers both areas. After
 * the prefix, a byte that is none of prefix_leads is invalid alone (the prefix), and read
 * again. `joins`, when 1, has the encoder write the pointer of a `pairs` entry for its two
 * values in a row: it holds the first value back until the next value, or the end of the
 * text, decides (module.h's held-character rule). */
struct leadtrail_extended {
  struct leadtrail_scheme base;
  const struct leadtrail_bytes* prefix_leads; /* may be null when prefix is 0 */
  uint32_t prefix_lead_count;
  /* Pointers by which the encoder writes a value only when it has no other (Python's
   * euc_jis_2004 fills the rows JIS X 0213 leaves empty with JIS X 0212, and writes the
   * values both have by their JIS X 0213 code). May be null when the count is 0. */
  const struct leadtrail_span* fallback;
  uint32_t fallback_count;
  uint8_t prefix;
  uint8_t joins;
  uint8_t reserved[2]; /* 0 */
};

#ifdef __cplusplus
}
#endif

#endif
