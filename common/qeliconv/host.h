/* SPDX-License-Identifier: MIT */
/* Functions of the host library that modules call or put in their records. */
#ifndef QELICONV_HOST_H
#define QELICONV_HOST_H

#include <qeliconv/module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* on_event of every module without events of its own: accepts all, does nothing. */
QEL_API int qel_iconv_mod_noevent(struct loaded_module* module, int event, void* context);

/* Loads module `name` of `kind` (for a table module: MODULE_KIND_CCS) and sets *out to
 * it. 0 or an errno value; `context` is the one the event function received. */
QEL_API int qel_iconv_mod_load(const char* name, int kind, int flags, struct loaded_module** out,
                               void* context);
/* Releases a module that qel_iconv_mod_load gave. 0 or an errno value. */
QEL_API int qel_iconv_mod_unload(struct loaded_module* module, void* context);

/* Generic slots. open gives `state` a zeroed private block of at least 8 bytes, reset
 * zeroes it, close frees it. */
QEL_API int qel_iconv_ces_open_func(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_ces_close_func(struct ces_instance* ces);
QEL_API void qel_iconv_ces_reset_func(struct ces_instance* ces);
QEL_API void qel_iconv_ces_no_func(struct ces_instance* ces);
QEL_API int qel_iconv_ces_zero(struct ces_instance* ces);
QEL_API int qel_iconv_ces_nbits7(struct ces_instance* ces);
QEL_API int qel_iconv_ces_nbits8(struct ces_instance* ces);

/* Called by a scheme's open slot whose decoder may hold values at the end of its input: it
 * consumes bytes whose values the next bytes may still change (TSCII's vowel sign before its
 * consonant) and gives them out later (module.h, "values held at the end of the input"). The
 * host then asks it for them at the end of each text: at the flush (a null input to
 * qel_iconv) and after a call with QEL_ICONV_END_OF_INPUT that consumed everything, it calls
 * decode with a null input pointer and a count of 0 until it answers UCS_NO_CHAR. A decoder
 * that never calls it is never called so. */
QEL_API void qel_iconv_ces_holds_values(struct ces_instance* ces);

/* The EUC engine, the slots of the EUC schemes. It reads the scheme's `needs` list: entry n
 * is code set n, its `extra` an euc_codeset. Code set 0 is single bytes below 0x80; the
 * other code sets are their prefix, then an 8-bit code as it stands or a 14-bit code as two
 * bytes with bit 7 set, every byte in 0xA1..0xFE. Encoding takes the first code set that
 * has the character. Decoding answers UCS_NO_CHAR for a character cut by the end of the
 * input and UCS_BAD_CHAR for an invalid or unmapped one, consuming it. open fails (EINVAL)
 * for a `needs` list the engine cannot drive. */
QEL_API int qel_iconv_euc_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_euc_close(struct ces_instance* ces);
QEL_API int qel_iconv_euc_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                           unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_euc_convert_to_ucs(struct ces_instance* ces, const unsigned char** in,
                                              uint32_t* in_left);

/* The ISO 2022 engine, the slots of the ISO 2022 schemes (7-bit, RFC 1922 style). It reads
 * the `needs` list (entry n is set n, its `extra` an iso2022_designation) and the
 * scheme's iso2022_initial (scheme_ops `extra`). The writer designates a set before its
 * first character on each line, shifts out for G1, writes ESC N before each G2
 * character, shifts in before CR, LF and at the end of the text (UCS_NO_CHAR), and forgets
 * the designations at the end of each line. An escape sequence or shift is read together
 * with the character after it. reset returns to the initial designations. */
QEL_API int qel_iconv_iso2022_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_iso2022_close(struct ces_instance* ces);
QEL_API void qel_iconv_iso2022_reset(struct ces_instance* ces);
QEL_API int qel_iconv_iso2022_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                               unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_iso2022_convert_to_ucs(struct ces_instance* ces,
                                                  const unsigned char** in, uint32_t* in_left);

/* The lead/trail engine, the slots of the lead/trail-byte schemes (leadtrail.h). Its one
 * `needs` entry is a 16-bit table, scheme_ops `extra` a leadtrail_scheme. Decoding answers
 * UCS_NO_CHAR for a lead byte at the end of the input and UCS_BAD_CHAR for a byte that is
 * no character alone (one byte consumed) or a pair that is none (both bytes consumed, or
 * only the lead when the second byte is below 0x80, which is then read as itself); a pair
 * pointer gives its two values by the second-value rule of module.h. Encoding tries the
 * singles, then the aliases, then the table by the scheme's pointer rules; there is no
 * state to close (but in the composing slot below). open fails (EINVAL) for a record the engine
 * cannot drive. */
QEL_API int qel_iconv_leadtrail_open(struct ces_instance* ces, const void* arg);
/* The open slot of a scheme whose `extra` is a leadtrail_extended: the same engine with a
 * prefixed second area and the joining of pairs. A joining encoder holds a pair's first value
 * back until the next value (or UCS_NO_CHAR, the end of the text, which writes it): it answers
 * 1 with nothing written then, and for a next value it cannot write, -1 after writing the held
 * one (module.h). */
QEL_API int qel_iconv_leadtrail_open_extended(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_leadtrail_close(struct ces_instance* ces);
QEL_API void qel_iconv_leadtrail_reset(struct ces_instance* ces);
QEL_API int qel_iconv_leadtrail_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_leadtrail_convert_to_ucs(struct ces_instance* ces,
                                                    const unsigned char** in, uint32_t* in_left);

/* The gb18030 engine, the decode, encode and open slots of gb18030 and gbk, around the
 * lead/trail engine (whose close and reset they use). scheme_ops `extra` is a gb18030_scheme,
 * the one `needs` entry the two-byte table. Decoding reads the four-byte codes and gives the
 * rest to the lead/trail engine; a broken four-byte code is one bad byte, its others read
 * again. Encoding writes what the lead/trail engine cannot as four bytes, where the scheme
 * writes them. open fails (EINVAL) for a record the engines cannot drive. */
QEL_API int qel_iconv_gb18030_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_gb18030_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                               unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_gb18030_convert_to_ucs(struct ces_instance* ces,
                                                  const unsigned char** in, uint32_t* in_left);

/* The ISO-2022-JP engine, the slots of iso-2022-jp. It reads the scheme's iso2022jp_scheme
 * (scheme_ops `extra`) and its `needs` list, whose one entry is the JIS X 0208 table. The
 * reader consumes an escape sequence alone (UCS_STATE_ONLY); the writer writes one together
 * with the character that needs it, and returns to ASCII at the end of the text
 * (UCS_NO_CHAR). reset returns both to ASCII. */
QEL_API int qel_iconv_iso2022jp_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_iso2022jp_close(struct ces_instance* ces);
QEL_API void qel_iconv_iso2022jp_reset(struct ces_instance* ces);
QEL_API int qel_iconv_iso2022jp_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_iso2022jp_convert_to_ucs(struct ces_instance* ces,
                                                    const unsigned char** in, uint32_t* in_left);

/* The combining engine, the slots of the combining-diacritic schemes (combining.h); scheme_ops
 * `extra` is a combining_scheme, and there are no `needs`. Decoding, diacritic first: a
 * diacritic byte and the byte after it are one character where the scheme has the pair,
 * else the diacritic alone is invalid (one byte consumed, the next read again); a diacritic
 * at the end of the input is UCS_NO_CHAR. Mark after: a base and the marks after it that
 * the pairs take are one character; a base that may still take a mark at the end of the
 * input is consumed and held (UCS_STATE_ONLY), and given out by the next call, before the
 * bytes it is given, consuming nothing, or at the end of the text, which the host tells it
 * by a call whose input pointer is null (and count 0); a call with no bytes left of a real
 * input answers UCS_NO_CHAR, holding on. Encoding writes a value's bytes from the scheme's list;
 * nothing is held. open fails (EINVAL) for a record the engine cannot drive. */
QEL_API int qel_iconv_combining_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_combining_close(struct ces_instance* ces);
QEL_API void qel_iconv_combining_reset(struct ces_instance* ces);
QEL_API int qel_iconv_combining_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                                 unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_combining_convert_to_ucs(struct ces_instance* ces,
                                                    const unsigned char** in, uint32_t* in_left);

/* The SO/SI engine, the slots of IBM's double-byte EBCDIC pages (sosi.h). Its one `needs` entry
 * is a 16-bit table of both halves, scheme_ops `extra` a sosi_scheme. Decoding starts in the
 * single-byte state and answers UCS_STATE_ONLY for SO and SI; between them a byte outside the
 * pair range, or a lead whose next byte is outside it, is UCS_BAD_CHAR of one byte, a lead at the
 * end of the input UCS_NO_CHAR, and a pair without a value UCS_BAD_CHAR of two bytes; a pair of
 * the scheme's `pairs` gives its two values by the second-value rule of module.h. Encoding
 * writes SO or SI together with the character that needs it, and SI at the end of the text
 * (UCS_NO_CHAR) when shifted; it holds the first value of a pair back until the next value
 * decides (module.h's held-character rule: answering 1 with nothing written, and for a next
 * value it cannot write, -1 after writing the held one). reset returns both to the
 * single-byte state. open fails (EINVAL) for a record the engine cannot drive. */
QEL_API int qel_iconv_sosi_open(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_sosi_close(struct ces_instance* ces);
QEL_API void qel_iconv_sosi_reset(struct ces_instance* ces);
QEL_API int qel_iconv_sosi_convert_from_ucs(struct ces_instance* ces, uint32_t ucs,
                                            unsigned char** out, uint32_t* out_left);
QEL_API uint32_t qel_iconv_sosi_convert_to_ucs(struct ces_instance* ces, const unsigned char** in,
                                               uint32_t* in_left);

#ifdef __cplusplus
}
#endif

#endif
