/* SPDX-License-Identifier: MIT */
/* Records of the ISO 2022 scheme modules, read by the host's ISO 2022 engine. */
#ifndef QELICONV_ISO2022_H
#define QELICONV_ISO2022_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a set is brought into use. */
#define ISO2022_SHIFT_G0 0  /* in use without designation or shift */
#define ISO2022_SHIFT_SO 1  /* designated to G1 by its escape, invoked by shift-out */
#define ISO2022_SHIFT_SS2 2 /* designated to G2 by its escape, single shift 2 per character */
#define ISO2022_SHIFT_SS3 3 /* designated to G3 by its escape, single shift 3 per character */
/* Designated to G1 once for the whole text, invoked by shift-out (RFC 1557): the writer puts
 * the escape before the text's first byte and never again until a reset; the reader holds
 * the set in G1 from the start (the scheme's initial G1), so a text without it reads too. */
#define ISO2022_SHIFT_SO_HEAD 4

/* The `extra` record of each entry of the scheme's `needs` list; the entry's position is
 * the set's index. A G0 set is a 7- or 8-bit table (its codes below 0x80); a designated set
 * is a 94x94 set: a 14-bit table indexed by its two bytes, or, for a single-shift set whose
 * values lie beyond the BMP, a 16-bit table indexed by (first - 0x21) * 94 + second - 0x21. */
struct iso2022_designation {
  int32_t shift;      /* ISO2022_SHIFT_* */
  const char* escape; /* the designating escape sequence; "" for the G0 set, never null */
  int32_t escape_len; /* 0 for the G0 set, else 3..8 */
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
