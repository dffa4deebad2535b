/* SPDX-License-Identifier: MIT */
/* iconv(3) on libqeliconv, for programs written for <iconv.h> that should not change.
 *
 * With the include path of the pkg-config module qeliconv-iconv (its folder is this
 * header's), `#include <iconv.h>` finds this header instead of the C library's. It renames
 * iconv_open, iconv and iconv_close onto qel_iconv_open_system, qel_iconv and
 * qel_iconv_close, and iconv_t onto qel_iconv_t, as GNU libiconv's header renames them onto
 * its own, so the program links against libqeliconv whatever the C library exports under
 * the plain names. The calls answer as iconv(3) does: (iconv_t)-1 with EINVAL for a pair
 * that cannot be converted, (size_t)-1 with EILSEQ, EINVAL or E2BIG, a null input to flush
 * and reset. Names as qel_iconv_open takes them (//TRANSLIT and //IGNORE, "" for the
 * locale's set), except that those the system's iconv_open means otherwise (UCS-2, UCS-4,
 * UNICODE, ...) keep the system's meaning, as the program was written for it: see
 * qel_iconv_open_system. */
#ifndef QELICONV_ICONV_H
#define QELICONV_ICONV_H

/* Beside this header, so that its folder alone on the include path is enough
 * (FindIconv's Iconv_INCLUDE_DIR). */
#include "qeliconv.h"

/* The C library's <iconv.h>, included after this one, then adds nothing. */
#ifndef _ICONV_H
#define _ICONV_H 1
#endif

/* Macros rather than a typedef and declarations: they also hold where the C library's
 * header came first, whose iconv_t is another type. */
#define iconv_t qel_iconv_t
#define iconv_open qel_iconv_open_system
#define iconv qel_iconv
#define iconv_close qel_iconv_close

#endif
