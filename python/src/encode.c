/* SPDX-License-Identifier: MIT */
/* str to bytes: the str's code points go to the library as UCS-2 units in the machine's
 * byte order, without a mark, a chunk at a time, so a unit's index is the character's index
 * in the str. A str of two-byte kind is handed over as it is stored; the others are widened
 * or narrowed into a chunk.
 *
 * The characters above U+FFFF, which UCS-2 cannot carry, never enter that stream: each is
 * written as the converter's replacement for an invalid unit, which goes through the target's
 * own encoder like any character (so a UTF-7 run or an ISO 2022 shift stays right). U+FFFE
 * and U+FFFF are no characters to the library, which refuses them like any character the
 * target lacks. */
#include <errno.h>
#include <string.h>

#include "obuf.h"
#include "qelpy.h"

enum { chunk_units = 16384 };

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QP_MACHINE_UCS2 "ucs-2le"
#else
#define QP_MACHINE_UCS2 "ucs-2be"
#endif

int qp_encoder_open(struct qp_encoder* e, const char* module) {
  e->t8 = qp_table8_get(module);
  e->cd = qel_iconv_open(module, QP_MACHINE_UCS2);
  if (e->cd == (qel_iconv_t)-1) {
    e->cd = NULL;
    const char* why = qel_iconv_open_reason();
    PyErr_Format(PyExc_LookupError, "qeliconv cannot open %s%s%s", module, why ? ": " : "",
                 why ? why : "");
    return -1;
  }
  return 0;
}

void qp_encoder_reset(struct qp_encoder* e) {
  if (e->cd) qel_iconv(e->cd, NULL, NULL, NULL, NULL);
}

/* One space into a scratch buffer; the bytes written. */
static size_t write_space(struct qp_encoder* e) {
  static const uint16_t space[1] = {' '};
  char out[64];
  char* ip = (char*)space;
  size_t il = sizeof space;
  char* op = out;
  size_t ol = sizeof out;
  qel_iconv(e->cd, &ip, &il, &op, &ol);
  return (size_t)(op - out);
}

/* A module that writes more for a text's first space than for its second writes something
 * before the text. */
int qp_encoder_probe(struct qp_encoder* e) {
  e->prefix = 0;
  if (e->t8 || !e->cd) return 0;
  qp_encoder_reset(e);
  size_t first = write_space(e);
  e->prefix = first > write_space(e);
  qp_encoder_reset(e);
  return 0;
}

void qp_encoder_continue(struct qp_encoder* e) {
  qp_encoder_reset(e);
  if (e->prefix) write_space(e);
}

void qp_encoder_close(struct qp_encoder* e) {
  if (e->cd) qel_iconv_close(e->cd);
  e->cd = NULL;
}

static int special(Py_UCS4 c) { return c > 0xFFFF; }

/* Fills `units` from s[from:to) of a one- or four-byte kind str, at most `most`, up to the
 * first special character; returns the count. */
static size_t fill(PyObject* s, Py_ssize_t from, Py_ssize_t to, uint16_t* units, size_t most) {
  Py_ssize_t n = to - from < (Py_ssize_t)most ? to - from : (Py_ssize_t)most;
  const void* data = PyUnicode_DATA(s);
  size_t k = 0;
  if (PyUnicode_KIND(s) == PyUnicode_1BYTE_KIND) {
    const Py_UCS1* p = (const Py_UCS1*)data + from;
    for (; k < (size_t)n; ++k) units[k] = p[k];
  } else {
    const Py_UCS4* p = (const Py_UCS4*)data + from;
    for (; k < (size_t)n && !special(p[k]); ++k) units[k] = (uint16_t)p[k];
  }
  return k;
}

/* Converts `n` units; 0 when all are written, else EILSEQ with *done the units before the
 * character that cannot be written, or -1 with a Python exception. */
static int run_units(struct qp_encoder* e, struct obuf* out, const uint16_t* units, size_t n,
                     size_t* done) {
  char* ip = (char*)units;
  size_t il = n * 2;
  for (;;) {
    if (obuf_room(out, il / 2 + 16)) return -1;
    char* op = obuf_end(out);
    size_t ol = out->cap - out->len;
    size_t rc = qel_iconv(e->cd, &ip, &il, &op, &ol);
    int err = rc == (size_t)-1 ? errno : 0;
    out->len = (size_t)(op - PyBytes_AS_STRING(out->bytes));
    *done = (size_t)(ip - (char*)units) / 2;
    if (err == E2BIG) {
      if (obuf_room(out, out->cap)) return -1;
      continue;
    }
    if (err == 0 || err == EILSEQ) return err;
    PyErr_SetFromErrno(PyExc_OSError);
    return -1;
  }
}

/* Writes one special character as the replacement of an invalid unit: 0 when written, 1
 * when the target cannot write it, -1 with a Python exception. */
static int write_special(struct qp_encoder* e, struct obuf* out, Py_UCS4 c) {
  uint32_t u = c;
  if (c == 0xFFFE || c == 0xFFFF || qel_iconv_set_replacement(e->cd, &u, 1)) return 1;
  static const char invalid_unit[2] = {'\xff', '\xff'};
  for (;;) {
    if (obuf_room(out, 64)) return -1;
    char* ip = (char*)invalid_unit;
    size_t il = 2;
    char* op = obuf_end(out);
    size_t ol = out->cap - out->len;
    struct qel_iconv_status st = {0, 0, 0};
    size_t rc = qel_iconv_ex(e->cd, &ip, &il, &op, &ol, QEL_ICONV_REPLACE, &st);
    out->len = (size_t)(op - PyBytes_AS_STRING(out->bytes));
    if (rc == (size_t)-1 && errno == E2BIG) {
      if (obuf_room(out, out->cap)) return -1;
      continue;
    }
    return st.replaced == 1 ? 0 : 1;
  }
}

/* One encoding run's error handling. */
struct eerr {
  const struct qp_names* names;
  const char* errors;
  PyObject* input;
  PyObject* handler;
  PyObject* exc;
};

static int encode_range(struct qp_encoder* e, struct obuf* out, PyObject* s, Py_ssize_t from,
                        Py_ssize_t to, struct eerr* err, int replacing);

/* Calls the handler for the character at `at`; writes its replacement and sets *pos to where
 * encoding resumes. -1 with an exception set. */
static int handle(struct qp_encoder* e, struct obuf* out, struct eerr* er, Py_ssize_t at,
                  Py_ssize_t* pos) {
  const char* reason = "character not representable";
  if (!er->exc) {
    er->exc = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", er->names->encoding,
                                    er->input, at, at + 1, reason);
    if (!er->exc) return -1;
  } else if (PyUnicodeEncodeError_SetStart(er->exc, at) ||
             PyUnicodeEncodeError_SetEnd(er->exc, at + 1)) {
    return -1;
  }
  PyObject* rep;
  Py_ssize_t newpos;
  PyObject* res = qp_call_handler(&er->handler, er->errors, PyExc_UnicodeEncodeError, er->exc,
                                  PyUnicode_GET_LENGTH(er->input), 1, &rep, &newpos);
  if (!res) return -1;
  int rc;
  if (PyBytes_Check(rep))
    rc = obuf_append(out, PyBytes_AS_STRING(rep), (size_t)PyBytes_GET_SIZE(rep));
  else
    rc = encode_range(e, out, rep, 0, PyUnicode_GET_LENGTH(rep), er, 1);
  Py_DECREF(res);
  *pos = newpos;
  return rc;
}

/* The characters of s[from:to) up to the first one the one-byte set lacks, written through
 * its pages; returns where it stopped. */
#define QP_T8_LOOP(type)                                               \
  do {                                                                 \
    const type* p = (const type*)PyUnicode_DATA(s);                    \
    for (; i < to; ++i) {                                              \
      Py_UCS4 c = p[i];                                                \
      const uint16_t* page = c < 0x10000 ? t->from_ucs[c >> 8] : NULL; \
      uint16_t code = page ? page[c & 0xFF] : (uint16_t)QP_UNMAPPED;   \
      if (code == QP_UNMAPPED) break;                                  \
      *o++ = (char)code;                                               \
    }                                                                  \
  } while (0)

static Py_ssize_t run_table8(const struct qp_table8* t, struct obuf* out, PyObject* s, Py_ssize_t i,
                             Py_ssize_t to) {
  char* o = obuf_end(out);
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
      QP_T8_LOOP(Py_UCS1);
      break;
    case PyUnicode_2BYTE_KIND:
      QP_T8_LOOP(Py_UCS2);
      break;
    default:
      QP_T8_LOOP(Py_UCS4);
      break;
  }
  out->len = (size_t)(o - PyBytes_AS_STRING(out->bytes));
  return i;
}

/* Encodes s[from:to). A replacement that cannot be written whole raises the error it
 * replaces, as Python's own codecs do. */
static int encode_range(struct qp_encoder* e, struct obuf* out, PyObject* s, Py_ssize_t from,
                        Py_ssize_t to, struct eerr* er, int replacing) {
  if (e->t8) {
    Py_ssize_t i = from;
    while (i < to) {
      if (obuf_room(out, (size_t)(to - i))) return -1;
      i = run_table8(e->t8, out, s, i, to);
      if (i == to) break;
      if (replacing) {
        PyErr_SetObject(PyExc_UnicodeEncodeError, er->exc);
        return -1;
      }
      if (handle(e, out, er, i, &i)) return -1;
    }
    return 0;
  }
  uint16_t units[chunk_units];
  /* Small pieces after an error, growing again: dense errors must not refill a whole chunk
   * each. */
  size_t most = chunk_units;
  Py_ssize_t i = from;
  const int wide = PyUnicode_KIND(s) == PyUnicode_2BYTE_KIND;
  while (i < to) {
    size_t k, done;
    const uint16_t* src = units;
    if (wide) { /* stored as the library reads it */
      src = (const uint16_t*)PyUnicode_2BYTE_DATA(s) + i;
      k = to - i < (Py_ssize_t)most ? (size_t)(to - i) : most;
    } else {
      k = fill(s, i, to, units, most);
    }
    done = k;
    int rc = k ? run_units(e, out, src, k, &done) : 0;
    if (rc < 0) return -1;
    i += (Py_ssize_t)done;
    most = rc ? 64 : most * 2 < chunk_units ? most * 2 : chunk_units;
    if (rc == 0 && i < to && special(PyUnicode_READ_CHAR(s, i))) {
      int w = write_special(e, out, PyUnicode_READ_CHAR(s, i));
      if (w < 0) return -1;
      if (w == 0) {
        ++i;
        continue;
      }
      rc = EILSEQ;
    }
    if (rc == 0) continue;
    if (replacing) {
      PyErr_SetObject(PyExc_UnicodeEncodeError, er->exc);
      return -1;
    }
    if (handle(e, out, er, i, &i)) return -1;
  }
  return 0;
}

PyObject* qp_encode(struct qp_encoder* e, const struct qp_names* n, PyObject* input,
                    const char* errors, int final) {
  Py_ssize_t len = PyUnicode_GET_LENGTH(input);
  struct obuf out;
  if (obuf_init(&out, (size_t)len + 16)) return NULL;
  struct eerr er = {n, errors, input, NULL, NULL};
  int rc = encode_range(e, &out, input, 0, len, &er, 0);
  Py_XDECREF(er.handler);
  Py_XDECREF(er.exc);
  while (rc == 0 && final) { /* the end of the text: close what is open, back to the start */
    if (obuf_room(&out, 64)) {
      rc = -1;
      break;
    }
    char* op = obuf_end(&out);
    size_t ol = out.cap - out.len;
    size_t r = qel_iconv(e->cd, NULL, NULL, &op, &ol);
    out.len = (size_t)(op - PyBytes_AS_STRING(out.bytes));
    if (r != (size_t)-1) break;
    if (obuf_room(&out, out.cap)) rc = -1;
  }
  if (rc) {
    obuf_free(&out);
    qp_encoder_reset(e);
    return NULL;
  }
  return obuf_finish(&out);
}
