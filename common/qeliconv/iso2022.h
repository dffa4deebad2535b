/* SPDX-License-Identifier: MIT */
/* Records of the ISO 2022 scheme modules, read by the host's ISO 2022 engine. */
#ifndef QELICONV_ISO2022_H
#define QELICONV_ISO2022_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a set is brought into use. */
#define ISO2022_SHIFT_G0 0  /* in G0: the first set from the start; others by their escape */
#define ISO2022_SHIFT_SO 1  /* designated to G1 by its escape, invoked by shift-out */
#define ISO2022_SHIFT_SS2 2 /* designated to G2 by its escape, single shift 2 per character */
#define ISO2022_SHIFT_SS3 3 /* designated to G3 by its escape, single shift 3 per character */
/* Designated to G1 once for the whole text, invoked by shift-out (RFC 1557): the writer puts
 * the escape before the text's first byte and never again until a reset; the reader holds
 * the set in G1 from the start (the scheme's initial G1), so a text without it reads too. */
#define ISO2022_SHIFT_SO_HEAD 4
/* Or'ed into `shift` for a set of one byte per character that is the upper half of an 8-bit
 * table: its codes 0xA0..0xFF stand as the bytes 0x20..0x7F (JIS X 0201 katakana in G0, the
 * 96 characters of an ISO 8859 upper half behind single shift 2). */
#define ISO2022_UPPER_HALF 0x100
/* Or'ed into `shift` of a G0 set the writer chooses only for characters no set before it in
 * the list has, even while it is in G0 (Python's codecs choose by the list alone; the others
 * keep the set in G0 while it has the characters). */
#define ISO2022_IN_ORDER 0x200
/* Or'ed into `shift` of a two-byte set whose record is an iso2022_set_rules. */
#define ISO2022_RULES 0x400

/* The `extra` record of each entry of the scheme's `needs` list; the entry's position is
 * the set's index. A set of one byte per character is a 7- or 8-bit table (its codes below
 * 0x80, or its upper half); a two-byte set is a 94x94 set: a 14-bit table indexed by its two
 * bytes, or, for a set whose values lie beyond the BMP, a 16-bit table indexed by
 * (first - 0x21) * 94 + second - 0x21. G0 may hold either (ISO-2022-JP-2), G1 only 14-bit
 * two-byte sets, G2 and G3 two-byte sets or upper halves. The first entry is the G0 set a
 * text starts with; where other G0 sets are designated, its escape returns to it. */
struct iso2022_designation {
  int32_t shift;      /* ISO2022_SHIFT_*, with ISO2022_UPPER_HALF */
  const char* escape; /* the designating escape sequence; "" for the G0 set, never null */
  int32_t escape_len; /* 0 (only the first G0 set, and only where it is the only one), 3..8 */
};

/* A code of a two-byte set that reads as two values, a base and a combining mark (JIS X
 * 0213's composed kana), handed out by two decode calls (module.h's second-value rule). The
 * writer joins the two back into the code, holding the base until the next value decides
 * (module.h's held-character rule). The table must have no value for the code, and the base
 * a code of its own in some set of the scheme. */
struct iso2022_pair {
  uint16_t code;     /* first byte << 8 | second byte */
  uint16_t reserved; /* 0 */
  uint32_t first;
  uint32_t second;
};

/* A value written by `code`, which reads as another value. */
struct iso2022_one_way {
  uint32_t ucs;
  uint16_t code;     /* first byte << 8 | second byte */
  uint16_t reserved; /* 0 */
};

/* The `extra` record of a set whose shift has ISO2022_RULES: the designation and the set's
 * own rules. Each list may be null when its count is 0. */
struct iso2022_set_rules {
  struct iso2022_designation base;
  const struct iso2022_pair* pairs;
  uint32_t pair_count;
  /* Codes read but never written by this set (the system's ISO-2022-JP-3 reads JIS X
   * 0213:2004's additions behind the 2000 edition's escape, and writes them behind the 2004
   * edition's); first byte << 8 | second byte. */
  const uint16_t* unwritten;
  uint32_t unwritten_count;
  /* Values written by a code that reads as another value (Python's iso2022_jp_3 writes
   * U+9B1D, the 2000 edition's value of 2-93-27, by that code, which it reads as U+9B1C). */
  const struct iso2022_one_way* one_way;
  uint32_t one_way_count;
};

/* The scheme-wide `extra` record of scheme_ops: for G0, G1, G2 and G3 the index of the
 * set designated there when a text begins, or -1 for none. */
struct iso2022_initial {
  int32_t g[4];
};

#ifdef __cplusplus
}
#endif

#endif
