/* SPDX-License-Identifier: MIT */
/* libqeliconv: character-set conversion through loadable modules, iconv(3) style. */
#ifndef QELICONV_QELICONV_H
#define QELICONV_QELICONV_H

#include <stddef.h>
#include <stdint.h>

#include "version.h" /* beside this header once installed */

/* Every name this header declares begins with qel_ or QEL_ (and QELICONV_), so that it
 * fits into any program. Module authors include <qeliconv/module.h> themselves.
 *
 * Threads: every function may be called from any number of threads at once. A converter
 * (qel_iconv_t) and a scheme instance (struct qel_ces) carry the state of one text: use
 * each from one thread at a time, as with iconv(3); different ones need no locking.
 * Opening and closing take the library's own lock, which no conversion takes.
 * qel_iconv_open_reason answers for the calling thread; "" and "char" read the calling
 * thread's locale. The manual is qeliconv(3). */

#ifndef QEL_API
#define QEL_API __attribute__((visibility("default")))
#endif

/* The per-character API's answers, as module.h's UCS_BAD_CHAR and UCS_NO_CHAR: an
 * unmapped code or bytes that are no character; the input ended inside a character (and,
 * given to qel_iconv_ces_encode, the request to close the output's open state). */
#define QEL_UCS_BAD_CHAR 0xFFFEu
#define QEL_UCS_NO_CHAR 0xFFFFu

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_iconv_converter* qel_iconv_t;
/* One scheme's state for the per-character API (module.h's struct ces_instance). */
struct qel_ces;

/* Opens a converter from `fromcode` to `tocode`; names match case-insensitively the module
 * file names, the schemes' names lists, then the other names of the alias table (IANA's and
 * the system iconv's, where they mean exactly the module's mapping). `tocode` may end in
 * //TRANSLIT (QEL_ICONV_OPT_TRANSLIT) and //IGNORE (both skip flags in every call), in any
 * order and case; suffixes on `fromcode` are taken and mean nothing, as for iconv_open.
 * "" and "char" name the character set of the calling thread's locale
 * (nl_langinfo(CODESET), so after setlocale), "wchar_t" (any case) the program's wide
 * characters where that module is built. (qel_iconv_t)-1 with errno EINVAL for an unknown
 * or unsafe name or an unknown suffix. */
QEL_API qel_iconv_t qel_iconv_open(const char* tocode, const char* fromcode);

/* Opens as qel_iconv_open, but a name that the system's iconv_open (the C library's) means
 * otherwise takes the system's meaning: UCS-2, UCS2 and ISO-10646/UCS2 are UCS-2 without a
 * mark in the machine's byte order (ucs-2le here), UNICODE and CSUNICODE the same after a
 * mark (ucs-2-marked), UCS-4, UCS4, ISO-10646, CSUCS4 UCS-4 without a mark, high byte first
 * (ucs-4be). Matched ignoring case, '-', '_' and '.'; the suffixes and "" mean what they
 * mean for qel_iconv_open, and every other name opens what it opens there. <qeliconv/iconv.h>
 * makes this iconv_open; qeliconv(3) has the table. */
QEL_API qel_iconv_t qel_iconv_open_system(const char* tocode, const char* fromcode);

/* Converts as iconv(3): returns the number of irreversible conversions (0), or (size_t)-1
 * with errno EILSEQ (invalid or unmapped input, or a character the target lacks; *in stays
 * at that character), EINVAL (incomplete character at the end of the input) or E2BIG
 * (output full; characters are never split). A null `in` (or *in) flushes the target's
 * open state into the output and resets both sides. */
QEL_API size_t qel_iconv(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft);

QEL_API int qel_iconv_close(qel_iconv_t cd);

/* Extended conversion for callers that want to go on past bad input.
 * Flags: */
#define QEL_ICONV_SKIP_INVALID 1u    /* drop invalid or unmapped input sequences */
#define QEL_ICONV_SKIP_UNMAPPED 2u   /* drop characters the target lacks */
/* The input given is all there is: with QEL_ICONV_SKIP_INVALID or QEL_ICONV_REPLACE, an
 * incomplete character at its end is dropped or replaced like any other invalid sequence.
 * (Complete bytes that carry only state, such as a byte-order mark, the "-" closing a UTF-7
 * run or an ISO 2022 shift, are consumed at the end of any input, with or without it.) */
#define QEL_ICONV_END_OF_INPUT 4u
/* Write the converter's replacement for invalid input and for characters the target lacks
 * (see qel_iconv_ex and qel_iconv_set_replacement). */
#define QEL_ICONV_REPLACE 8u
/* Write a character the target lacks as the first of its transliterations that the target
 * can write whole (e acute as "e", U+20AC as "EUR", U+00BD as " 1/2 "), the same under every
 * locale; one with none as '?', counted in status->replaced, unless a skip flag drops it or
 * QEL_ICONV_REPLACE or an escape format (qel_iconv_set_unicode_subst) writes something
 * else. qel_iconv_ex then returns the number of characters written so. */
#define QEL_ICONV_TRANSLIT 16u
struct qel_iconv_status {
  uint32_t ucs;     /* on EILSEQ for a character the target lacks: its value; else QEL_UCS_BAD_CHAR */
  size_t skipped;   /* characters dropped by the skip flags, added up across calls */
  size_t replaced;  /* invalid sequences and characters replaced, added up likewise */
};
/* Like qel_iconv; with a skip flag the offending input is consumed and counted in
 * status->skipped instead of stopping. With QEL_ICONV_REPLACE (which takes precedence over
 * the skip flags) it is consumed and the replacement written in its place through the
 * target's own encoder, so that a UTF-7 run, an ISO 2022 shift or a byte-order mark stays
 * right, and counted in status->replaced. A replacement is written whole or not at all
 * (E2BIG when it does not fit); where the target cannot write it, the offending input is
 * dropped and counted in status->skipped. `status` may be null. */
QEL_API size_t qel_iconv_ex(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft,
                    unsigned flags, struct qel_iconv_status* status);

/* Sets what QEL_ICONV_REPLACE writes: `n` values (at most 64; 0 replaces by nothing), U+003F
 * '?' until set. 0; EINVAL for a bad converter, too many values or one that is no character
 * (nothing changed); EILSEQ when the target cannot write one of them (set all the same, and
 * conversions then drop instead of replacing). */
QEL_API int qel_iconv_set_replacement(qel_iconv_t cd, const uint32_t* ucs, size_t n);

/* Converter options (qel_iconv_set_options). */
/* EBCDIC text whose lines end in NL, as z/OS UNIX writes it (ICU's "swaplfnl"): in each side
 * that is an EBCDIC set (an 8-bit table set reading 0x15 as U+0085 NEL and 0x25 as U+000A LF)
 * the two line ends trade places, 0x15 reading and writing as U+000A and 0x25 as U+0085;
 * nothing else changes, and other sides are left as they are. */
#define QEL_ICONV_OPT_SWAP_LFNL 1u
/* QEL_ICONV_TRANSLIT in every conversion call, plain qel_iconv too; qel_iconv_open sets it
 * for a target name with the //TRANSLIT suffix. */
#define QEL_ICONV_OPT_TRANSLIT 2u
/* A byte-order mark (U+FEFF read from the first bytes of a text: EF BB BF in UTF-8, FF FE in
 * UTF-16LE, ...) is dropped, once per text (after opening and after each reset or flush).
 * The sources that read a mark themselves (utf-16, utf-32, the UCS forms) take it anyway. */
#define QEL_ICONV_OPT_REMOVE_SIGNATURE 4u
/* The target's byte-order mark (U+FEFF written by its encoder: EF BB BF in UTF-8, FF FE in
 * UTF-16LE, ...) comes before the first character of each text; none for a text without
 * characters, for a target that writes its own (utf-16, utf-32, iso-10646-ucs-2 and -4) or
 * one that cannot write U+FEFF. */
#define QEL_ICONV_OPT_ADD_SIGNATURE 8u
/* Sets the converter's options (0 for none; they replace those set before, //TRANSLIT's
 * too), in force from the next conversion call; the open state of either side is kept. 0;
 * EINVAL for a bad converter or an unknown option (nothing changed). */
QEL_API int qel_iconv_set_options(qel_iconv_t cd, unsigned options);
/* The converter's options; 0 for a bad converter. */
QEL_API unsigned qel_iconv_get_options(qel_iconv_t cd);

/* Escapes, as GNU libiconv's --unicode-subst and --byte-subst have them: a printf-style
 * format (UTF-8) with exactly one integer conversion (%d %i %u %o %x %X, with the flags
 * -+ #0, a width, a precision, the modifiers l ll j z t), e.g. "<U+%04X>", "&#%d;",
 * "\\x%02X". Every conversion of `cd` then writes a character the target lacks (after its
 * transliterations, under QEL_ICONV_TRANSLIT) as its value through the unicode format, and
 * each byte of invalid input through the byte format, ahead of QEL_ICONV_REPLACE and the skip
 * flags, whole or not at all, counted in status->replaced. The format is read here, never
 * handed to printf. A null format removes it. 0; EINVAL for a bad converter or a format that
 * is not one of these (no conversion, two, %s, %*d, a text over 64 characters); EILSEQ when
 * the target cannot write every character the format may write. Nothing changes on error. */
QEL_API int qel_iconv_set_unicode_subst(qel_iconv_t cd, const char* format);
QEL_API int qel_iconv_set_byte_subst(qel_iconv_t cd, const char* format);

/* What the converter has written since it was opened in place of characters the target
 * lacks, beyond status->replaced. */
struct qel_iconv_counts {
  size_t transliterated;  /* written as one of their transliterations (QEL_ICONV_TRANSLIT) */
  size_t defaulted;       /* with none the target can write: written as '?' */
};
/* Fills the first `size` bytes of *counts (sizeof *counts; a caller built against an older,
 * shorter struct passes its own size). 0, or EINVAL. */
QEL_API int qel_iconv_get_counts(qel_iconv_t cd, struct qel_iconv_counts* counts, size_t size);

/* The source side's state between calls: what the converter has read of the input's shifts,
 * designations, open UTF-7 run or byte order, at most QEL_ICONV_STATE_MAX bytes. Getting it
 * and setting it later makes the converter read on as from that point of the input, as a
 * decoder's tell and seek need. qel_iconv_get_state copies it into `buf` (room for `size`
 * bytes) and returns its length, 0 for a source without state; (size_t)-1 with errno EBADF
 * for a bad converter, E2BIG when it does not fit. The bytes are sealed: qel_iconv_set_state
 * takes only bytes that qel_iconv_get_state gave in the same process for a converter from
 * the same source module, and answers EINVAL (nothing changed) for any others, a bad
 * converter or another length; 0 when it set them. The target side is left as it is. */
#define QEL_ICONV_STATE_MAX 72
QEL_API size_t qel_iconv_get_state(qel_iconv_t cd, void* buf, size_t size);
QEL_API int qel_iconv_set_state(qel_iconv_t cd, const void* buf, size_t size);

/* One scheme, one character per call; these call the module's slots unchanged. A table
 * set's name opens it through the table-driven scheme. 0 or an errno value. A decoded value
 * that consumed nothing is one of several that the same bytes stand for (big5's four pairs,
 * tscii's bytes of up to four characters; module.h's second-value rule): the next calls on
 * the same bytes give the others, the last consuming them. */
QEL_API int qel_iconv_ces_open(const char* name, struct qel_ces** ces);
QEL_API int qel_iconv_ces_close(struct qel_ces* ces);
QEL_API void qel_iconv_ces_reset(struct qel_ces* ces);
QEL_API int qel_iconv_ces_encode(struct qel_ces* ces, uint32_t ucs, unsigned char** out,
                         uint32_t* out_left);
QEL_API uint32_t qel_iconv_ces_decode(struct qel_ces* ces, const unsigned char** in,
                              uint32_t* in_left);
QEL_API const char* const* qel_iconv_ces_names(struct qel_ces* ces);
QEL_API int qel_iconv_ces_bits(struct qel_ces* ces);
QEL_API int qel_iconv_ces_width(struct qel_ces* ces);

/* Calls `fn` once per module that can be opened by name, in name order, with the module's
 * name and its other names (a null-terminated list, possibly empty). Returns 0 or an errno
 * value: ENOENT when no module folder can be read, with the reason in
 * qel_iconv_open_reason(). */
QEL_API int qel_iconv_list(void (*fn)(const char* name, const char* const* aliases, void* arg),
                   void* arg);

/* The family ("8-bit set", "EBCDIC 8-bit set", "Unicode scheme", ...) and one-line title of the module `name`
 * opens, from the module folder's name index ("" where the folder has none). Returns 0, or
 * ENOENT for a name that opens nothing. The strings stay valid for the life of the process;
 * either pointer may be null. */
QEL_API int qel_iconv_describe(const char* name, const char** family, const char** title);

/* The number of modules loaded right now (each presented table set counts once more, for
 * its table-driven scheme). A module stays loaded after its last converter is closed, so
 * that the next open finds it ready: 0 once every converter is closed and
 * qel_iconv_release_modules() has run. For tests and diagnostics. */
QEL_API size_t qel_iconv_loaded_modules(void);

/* Releases every loaded module that no converter holds (and then the modules only those
 * needed), as unloading the library does; returns how many were released. A later open
 * loads them again. For programs that want the memory back. */
QEL_API size_t qel_iconv_release_modules(void);

/* Why this thread's last qel_iconv_open or qel_iconv_ces_open failed when a module file was
 * found but could not be used (not a module, a bad record, a table it needs missing or bad)
 * or a module folder could not be read: a short phrase for a message, e.g. "needs
 * jis_x0212-1990, which is missing". Null when the name is simply unknown or unsafe, or the
 * last open succeeded. */
QEL_API const char* qel_iconv_open_reason(void);

/* The version of the library running, QELICONV_VERSION's number (which is the version a
 * program was built against) and its string. */
QEL_API unsigned long qel_iconv_version(void);
QEL_API const char* qel_iconv_version_string(void);

#ifdef __cplusplus
}
#endif

#endif
