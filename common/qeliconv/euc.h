/* SPDX-License-Identifier: MIT */
/* Records of the EUC scheme modules, read by the host's EUC engine. */
#ifndef QELICONV_EUC_H
#define QELICONV_EUC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The `extra` record of each entry of an EUC scheme's `needs` list; the entry's position
 * is the code set number. A code set of 8-bit codes is written as the bytes it has
 * (0xA1..0xDF for JIS X 0201 katakana), a code set of 14-bit codes as its two bytes with
 * bit 7 set; the prefix comes first. A two-byte prefix is a single shift and a byte
 * 0xA1..0xFE that names one of several sets behind it (EUC-TW's 0x8E 0xA2 for CNS 11643
 * plane 2); such a set may be a 16-bit table of a 94x94 set's pointers
 * (first - 0xA1) * 94 + second - 0xA1, for values beyond the BMP. */
struct euc_codeset {
  const char* prefix; /* bytes before every character of the set; "" for none, never null */
  int32_t prefix_len; /* 0; 1 for the single shifts SS2 (0x8E) and SS3 (0x8F); or 2 */
};

#ifdef __cplusplus
}
#endif

#endif
