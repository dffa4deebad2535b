/* SPDX-License-Identifier: MIT */
/* Records shared by the conversion host and its modules.
 *
 * Every module is a shared object exporting one data symbol, `iconv_module`, a
 * module_record. The layout of every record here is fixed: any loader must be able
 * to read a module built by any compiler, so only fixed-width types and pointers. */
#ifndef QELICONV_MODULE_H
#define QELICONV_MODULE_H

#include <stdint.h>

/* Functions of libqeliconv are visible even where a module builds with hidden visibility. */
#ifndef QEL_API
#define QEL_API __attribute__((visibility("default")))
#endif

/* The instance of a scheme is struct qel_ces, as qeliconv.h declares it for programs;
 * modules keep writing struct ces_instance, whichever header comes first. A macro, not a
 * typedef: `struct X` needs X to be a tag, and a typedef name is none (C++ rejects
 * `struct ces_instance` after `typedef struct qel_ces ces_instance`; C reads it as a second,
 * unrelated struct). The preprocessor leaves one tag, so the debug information, the
 * mangled C++ names and debuggers know only qel_ces. */
#define ces_instance qel_ces

#ifdef __cplusplus
extern "C" {
#endif

/* An unmapped code or character, and a decoder's answer for bytes that are no character. */
#define UCS_BAD_CHAR 0xFFFEu
/* A decoder's answer when the input ends inside a character; passed to encode, the
 * end-of-text flush request. */
#define UCS_NO_CHAR 0xFFFFu
/* A decoder's answer for complete bytes that carry only state and no character (a
 * byte-order mark, a shift, a designation, the end of a UTF-7 run): those bytes consumed,
 * their effect kept; the host reads on after them. No decoder hands out this value as a
 * character. */
#define UCS_STATE_ONLY 0xFFFFFFFFu

#define MODULE_KIND_CCS 0x100 /* table module: body is a charset_table */
#define MODULE_KIND_CES 0x101 /* scheme module: body is a scheme_ops */

/* Events 1 and 2 call for nothing and are answered 0; the host sends neither today. */
#define MODULE_EVENT_NOTHING_1 1
#define MODULE_EVENT_NOTHING_2 2
#define MODULE_EVENT_LOAD_DEPS 3   /* load run-time dependencies beyond `needs` */
#define MODULE_EVENT_UNLOAD_DEPS 4 /* release what event 3 loaded */

struct loaded_module;
struct ces_instance;

/* Event function: 0 for success, otherwise an errno value (EINVAL, 22, for an event the
 * module does not know or cannot carry out now). `context` is passed on unchanged to
 * every host function the module calls while handling the event. */
typedef int (*module_event_fn)(struct loaded_module* module, int event, void* context);

/* One entry of a dependency list; the list ends at an entry with all three fields zero.
 * An entry's position numbers the code set in the EUC and ISO 2022 engines. */
struct module_need {
  int32_t kind;      /* MODULE_KIND_CCS for every table the schemes need */
  const char* name;  /* the needed module's name, its file name without ".so" */
  const void* extra; /* the needing scheme's record: euc_codeset or iso2022_designation */
};

/* The one exported record of every module. */
struct module_record {
  int32_t kind;
  module_event_fn on_event;
  const struct module_need* needs; /* null, or a list ended by an all-zero entry */
  const void* body;                /* charset_table or scheme_ops, by kind */
};

/* Host object, one per loaded module. The first three fields are what modules read and
 * write; the rest belongs to the host. */
struct loaded_module {
  const struct module_record* record;
  const char* name;                   /* the set a scheme was loaded for; may be null */
  struct loaded_module* table_module; /* null after loading; for the module's own use */
  void* host;                         /* host-private */
};

/* Host object, one per converter, first argument of every scheme_ops slot. */
struct ces_instance {
  void* state;                  /* the scheme's per-converter data */
  struct loaded_module* module; /* the scheme module's loaded_module */
  void* host;                   /* host-private */
};

/* The body of a scheme module. A converter instance serves one direction only.
 *
 * encode writes one character and answers
 *    1  done (also when there is nothing to write); pointer advanced, room reduced;
 *    0  not enough room: nothing written, pointer, room and state unchanged;
 *   -1  the value cannot be represented: nothing written, but a character held back (below).
 *   The value UCS_NO_CHAR asks the scheme to close any open state at the end of a text.
 *
 * The held-character rule: a scheme that writes values in a row as one code (JIS X 0213's
 * composed kana, TSCII's consonant and vowel sign) may hold them back, answering 1 with
 * nothing written, until a next call decides; the held values are part of the state, and are
 * written before the next value's bytes, or alone at UCS_NO_CHAR. Where the next value cannot
 * be represented, the held ones are written before the -1, so that the error, or what stands
 * for it, follows them. The host counts bytes written whatever the answer, and undoes a held
 * value with the state.
 *
 * decode reads one character and answers
 *   a UCS value   bytes consumed, pointer advanced, count reduced;
 *   UCS_NO_CHAR   the input ends inside a character: nothing consumed;
 *   UCS_BAD_CHAR  the bytes form no character: the scheme's bad bytes consumed;
 *   UCS_STATE_ONLY  state-only bytes consumed, no character read (bytes that carry state
 *                 before an invalid byte are answered so first, so that the error points
 *                 at the invalid byte).
 *
 * The second-value rule: bytes that stand for two values (Big5's four pairs) are read by
 * two calls. The first answers the first value and consumes nothing, keeping in the state
 * that it has given it out; the second, on the same bytes, answers the second value and
 * consumes them. So the input pointer stays at a character until all of it is out, a caller
 * whose output fills after the first value finds the bytes still there, and the host's
 * snapshot of the state (taken before each call) undoes either call alike. Bytes that stand
 * for more values (TSCII's up to four) are read the same way, one value a call, the last
 * consuming them. A value with nothing consumed occurs only there and for held values
 * (below); otherwise "nothing consumed" still means UCS_NO_CHAR, the input ending inside a
 * character. reset forgets a half-given pair, and a scheme whose state says "half given"
 * treats other bytes as a fresh start.
 *
 * Values held at the end of the input: a decoder whose next bytes may still change what the
 * last ones mean (TSCII's 0xA6 0xB8 reads as U+0B95 U+0BC6, but 0xA6 0xB8 0xA1 as U+0B95
 * U+0BCA) may consume such bytes at the end of its input rather than answer UCS_NO_CHAR,
 * keeping them in the state, and give their values out later: what is certain at once (or
 * UCS_STATE_ONLY), the rest by the next calls, before or with the next bytes, consuming
 * nothing for a value those bytes do not change. At the end of the text the host calls it
 * with a null input pointer (count 0) until it answers UCS_NO_CHAR; a call with a real
 * input and no bytes answers UCS_NO_CHAR and holds on. Only a decoder whose open slot
 * called qel_iconv_ces_holds_values (host.h) is called so. */
struct scheme_ops {
  int (*open)(struct ces_instance* ces, const void* arg); /* 0 for success */
  int (*close)(struct ces_instance* ces);                 /* 0 for success */
  void (*reset)(struct ces_instance* ces);
  const char* const* (*names)(struct ces_instance* ces); /* null-terminated, own name first */
  int (*bits)(struct ces_instance* ces);  /* 7 when every byte of the stream is below 0x80 */
  int (*width)(struct ces_instance* ces); /* bytes per character, 0 when it varies */
  int (*encode)(struct ces_instance* ces, uint32_t ucs, unsigned char** out, uint32_t* out_left);
  uint32_t (*decode)(struct ces_instance* ces, const unsigned char** in, uint32_t* in_left);
  const void* extra; /* scheme-wide record, or null */
};

/* The body of a table module.
 *
 * Every entry is 16 bits; UCS_BAD_CHAR marks an unmapped code or character and 0xFFFF
 * never occurs. `from_ucs` has 256 page pointers indexed by the value's high byte; a null
 * page maps nothing, a present page has 256 codes indexed by the low byte. `to_ucs` is
 * 128 values (7 bits), 256 values (8 bits), or 128 row pointers to 128 values each, null
 * for an empty row (14 bits: two 7-bit bytes, high first), or a pointer_table (16 bits).
 *
 * A 16-bit table is an index of pointers, the form of the lead/trail-byte sets (Shift_JIS,
 * EUC-KR, Big5, GBK): a code is a pointer 0..count-1 that the scheme computes from its two
 * bytes, and a value may lie beyond the BMP. `from_ucs`, map_from_ucs and map_to_ucs are
 * the table's view of the BMP, so that every reader of the record above still works:
 * from_ucs and map_from_ucs give the lowest pointer of a value, map_to_ucs answers
 * UCS_BAD_CHAR for a pointer whose value lies beyond the BMP. The pointer_table behind
 * `to_ucs` has the whole of it. */
struct charset_table {
  const char* const* names; /* exactly one entry, the module's own name */
  int32_t code_bits;        /* 7, 8, 14 or 16 */
  const uint16_t* const* from_ucs;
  const void* to_ucs;
  uint16_t (*map_from_ucs)(uint16_t ucs);
  uint16_t (*map_to_ucs)(uint16_t code);
};

/* A further pointer of a value that several pointers of a pointer_table decode to. */
struct pointer_more {
  uint32_t ucs;
  uint32_t pointer;
};

/* The whole of a 16-bit table. A scheme's encoder starts from the lowest pointer (the
 * Standard's "index pointer") and looks in `more` only when its own rule excludes that
 * pointer or asks for another (Shift_JIS leaves out 8272..8835, Big5 takes the last
 * pointer of six values). */
struct pointer_table {
  uint32_t count;         /* pointers 0..count-1; below UCS_BAD_CHAR */
  const uint32_t* to_ucs; /* count values, UCS_BAD_CHAR for a pointer without one */
  uint32_t page_count;    /* from_ucs covers the values below page_count * 256; >= 256 */
  /* page_count page pointers by value >> 8, as charset_table's from_ucs (whose 256 are the
   * first of these): null maps nothing, a page holds the lowest pointer of each value */
  const uint16_t* const* from_ucs;
  uint32_t more_count;
  const struct pointer_more* more; /* every pointer but the lowest, sorted by value, pointer */
};

#ifdef __cplusplus
}
#endif

#endif
