/* libqeliconv: character-set conversion through loadable modules, iconv(3) style. */
#ifndef QELICONV_QELICONV_H
#define QELICONV_QELICONV_H

#include <stddef.h>
#include <stdint.h>

#include <qeliconv/module.h>
#include <qeliconv/version.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_iconv_converter* qel_iconv_t;

/* Opens a converter from `fromcode` to `tocode`; names match case-insensitively the module
 * file names, the schemes' names lists, then the other names of the alias table (IANA's and
 * the system iconv's, where they mean exactly the module's mapping). (qel_iconv_t)-1 with errno EINVAL for an
 * unknown or unsafe name. */
QEL_API qel_iconv_t qel_iconv_open(const char* tocode, const char* fromcode);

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
struct qel_iconv_status {
  uint32_t ucs;     /* on EILSEQ for a character the target lacks: its value; else UCS_BAD_CHAR */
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
/* Sets the converter's options (0 for none), in force from the next conversion call; the
 * open state of either side is kept. 0; EINVAL for a bad converter or an unknown option
 * (nothing changed). */
QEL_API int qel_iconv_set_options(qel_iconv_t cd, unsigned options);

/* One scheme, one character per call; these call the module's slots unchanged. A table
 * set's name opens it through the table-driven scheme. 0 or an errno value. */
QEL_API int qel_iconv_ces_open(const char* name, struct ces_instance** ces);
QEL_API int qel_iconv_ces_close(struct ces_instance* ces);
QEL_API void qel_iconv_ces_reset(struct ces_instance* ces);
QEL_API int qel_iconv_ces_encode(struct ces_instance* ces, uint32_t ucs, unsigned char** out,
                         uint32_t* out_left);
QEL_API uint32_t qel_iconv_ces_decode(struct ces_instance* ces, const unsigned char** in,
                              uint32_t* in_left);
QEL_API const char* const* qel_iconv_ces_names(struct ces_instance* ces);
QEL_API int qel_iconv_ces_bits(struct ces_instance* ces);
QEL_API int qel_iconv_ces_width(struct ces_instance* ces);

/* Calls `fn` once per module that can be opened by name, in name order, with the module's
 * name and its other names (a null-terminated list, possibly empty). Returns 0 or an errno
 * value. */
QEL_API int qel_iconv_list(void (*fn)(const char* name, const char* const* aliases, void* arg),
                   void* arg);

/* The number of modules loaded right now (each presented table set counts once more, for
 * its table-driven scheme): 0 once every converter is closed. For tests and diagnostics. */
QEL_API size_t qel_iconv_loaded_modules(void);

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
