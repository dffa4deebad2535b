/* SPDX-License-Identifier: MIT */
/* The qeliconv Python extension: shared declarations.
 *
 * Every codec runs through two library converters: bytes of the module to UCS-2 for
 * decoding, UCS-2 to the module's bytes for encoding. UCS-2 is the library's fast form and
 * its units are exactly the positions Python counts in a str, so an error's position in the
 * converter is its position in the str. */
#ifndef QELPY_H
#define QELPY_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <qeliconv/qeliconv.h>

/* A one-byte set's mapping (table8.c). */
#define QP_UNMAPPED 0xFFFFu
enum { QP_CLS_LATIN1 = 1, QP_CLS_WIDE = 2, QP_CLS_BAD = 4 }; /* bits of cls[] */
struct qp_table8 {
  uint16_t to_ucs[256];    /* QP_UNMAPPED for a byte without a character */
  unsigned char cls[256];  /* what each byte's character needs of a str, or QP_CLS_BAD */
  uint32_t both[256];      /* to_ucs | cls << 16: one load a byte when decoding */
  uint16_t* from_ucs[256]; /* pages by the high byte, null when empty; QP_UNMAPPED */
};
/* The module's tables when it is a one-byte set, else NULL; kept for the process. */
const struct qp_table8* qp_table8_get(const char* module);

/* Bytes to str through a converter from the module to UCS-2, or through the tables of a
 * one-byte set. */
struct qp_decoder {
  const struct qp_table8* t8;
  qel_iconv_t cd;
  int mark_pending; /* the UCS-2 side writes its byte-order mark before the next character */
  size_t state_len; /* the source's state between calls: its length, and as opened */
  unsigned char initial[QEL_ICONV_STATE_MAX];
};

/* str to bytes through a converter from UCS-2 (high byte first, no mark) to the module, or
 * through the tables of a one-byte set. */
struct qp_encoder {
  const struct qp_table8* t8;
  qel_iconv_t cd;
  int prefix; /* the module writes bytes before a text's first character (a byte-order mark) */
};

/* What a codec is called in messages: the module's name and the codec's Python name. */
struct qp_names {
  const char* module;
  const char* encoding; /* for exceptions, e.g. "qeliconv-cp1252" */
};

/* 0, or -1 with a Python exception set. */
int qp_decoder_open(struct qp_decoder* d, const char* module);
void qp_decoder_reset(struct qp_decoder* d);
void qp_decoder_close(struct qp_decoder* d);
int qp_encoder_open(struct qp_encoder* e, const char* module);
void qp_encoder_reset(struct qp_encoder* e);
void qp_encoder_close(struct qp_encoder* e);

/* The decoder's state between calls as a small int (state.c): 0 for the state it opened in,
 * else the state's number; -1 with an exception. Setting 0 resets; a number is taken only
 * from a decoder of the same module (ValueError otherwise, nothing changed). */
long qp_decoder_getstate(struct qp_decoder* d, const char* module);
int qp_decoder_setstate(struct qp_decoder* d, const char* module, long id);
long qp_state_id(const char* module, const unsigned char* state, size_t len);
Py_ssize_t qp_state_bytes(const char* module, long id, unsigned char* state, size_t size);

/* Sets e->prefix, leaving the encoder reset. 0, or -1 with an exception. */
int qp_encoder_probe(struct qp_encoder* e);
/* Reset, then as after the bytes a text starts with (its byte-order mark): what follows
 * continues a text already written. */
void qp_encoder_continue(struct qp_encoder* e);

/* The fast twin of a module that reads and writes as one of Python's own codecs (twins.c),
 * or 0. Decode and encode give the result, None where the library must do the work, or NULL
 * with an exception. */
int qp_twin_of(const char* module);
PyObject* qp_twin_decode(int twin, PyObject* input);
PyObject* qp_twin_encode(int twin, PyObject* s);

/* Decodes `input` (any bytes-like object) with the error handler `errors`; without `final` an
 * incomplete character at the end is left unconsumed. Sets *consumed; new reference or NULL. */
PyObject* qp_decode(struct qp_decoder* d, const struct qp_names* n, PyObject* input,
                    const char* errors, int final, Py_ssize_t* consumed);

/* Encodes `input` (str); with `final` the text is ended (open shift states closed) and the
 * encoder returns to its initial state. New reference or NULL. */
PyObject* qp_encode(struct qp_encoder* e, const struct qp_names* n, PyObject* input,
                    const char* errors, int final);

/* Bytes to bytes between two modules; None when something cannot be converted. */
PyObject* qp_convert(PyObject* data, const char* from, const char* to);

/* Calls the error handler named `errors` (looked up once into *handler; "strict" raises
 * `exc`, of type `type`) and checks its answer: a str (or bytes, with `bytes_ok`) in *rep and
 * a position within `len` in *newpos (negative: from the end). The answer (new reference,
 * holding *rep) or NULL. */
PyObject* qp_call_handler(PyObject** handler, const char* errors, PyObject* type, PyObject* exc,
                          Py_ssize_t len, int bytes_ok, PyObject** rep, Py_ssize_t* newpos);

/* The codec's name in exceptions: Python's own handlers (surrogatepass) recognise the UTF
 * schemes by name. */
PyObject* qp_exception_encoding(const char* module);

extern PyTypeObject qp_codec_type;
extern PyTypeObject qp_incremental_encoder_type;
extern PyTypeObject qp_incremental_decoder_type;

#endif
