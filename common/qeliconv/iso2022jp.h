/* SPDX-License-Identifier: MIT */
/* Records of the iso-2022-jp scheme module, read by the host's ISO-2022-JP engine. */
#ifndef QELICONV_ISO2022JP_H
#define QELICONV_ISO2022JP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The scheme-wide `extra` record of scheme_ops. The `needs` list has one entry, the table of
 * JIS X 0208 codes, its codes the pointers (row - 0x21) * 94 + cell - 0x21. */
struct iso2022jp_scheme {
  /* The character written for each half-width katakana U+FF61..U+FF9F (63 values): the
   * encoder writes it through the JIS X 0208 table. */
  const uint16_t* katakana;
};

#ifdef __cplusplus
}
#endif

#endif
