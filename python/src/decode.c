/* SPDX-License-Identifier: MIT */
/* Bytes to str: the library converts into UCS-2 a chunk at a time; the units are narrowed
 * into a buffer of the smallest kind that holds them, and the str is made once at the end.
 *
 * At an error the converter stops at the first offending byte. Converting once more with
 * QEL_ICONV_REPLACE and room for exactly one replacement character consumes exactly the
 * offending sequence and nothing after it, which gives the error's end and leaves the
 * decoder's state as after it. A character above U+FFFF, which UCS-2 cannot hold, stops the
 * converter the same way and is stepped over likewise, its value taken from the status. */
#include <errno.h>
#include <string.h>

#include "qelpy.h"
#include "ubuf.h"

enum { chunk_units = 16384 };

int qp_decoder_open(struct qp_decoder* d, const char* module) {
  d->t8 = qp_table8_get(module);
  d->cd = qel_iconv_open("iso-10646-ucs-2", module);
  d->mark_pending = 1;
  d->state_len = 0;
  if (d->cd == (qel_iconv_t)-1) {
    d->cd = NULL;
    const char* why = qel_iconv_open_reason();
    PyErr_Format(PyExc_LookupError, "qeliconv cannot open %s%s%s", module, why ? ": " : "",
                 why ? why : "");
    return -1;
  }
  size_t n = qel_iconv_get_state(d->cd, d->initial, sizeof d->initial);
  if (n != (size_t)-1) d->state_len = n;
  return 0;
}

long qp_decoder_getstate(struct qp_decoder* d, const char* module) {
  unsigned char now[QEL_ICONV_STATE_MAX];
  if (!d->cd || d->state_len == 0) return 0;
  size_t n = qel_iconv_get_state(d->cd, now, sizeof now);
  if (n != d->state_len) {
    PyErr_SetString(PyExc_SystemError, "qeliconv: the decoder's state cannot be read");
    return -1;
  }
  if (memcmp(now, d->initial, n) == 0) return 0;
  return qp_state_id(module, now, n);
}

int qp_decoder_setstate(struct qp_decoder* d, const char* module, long id) {
  unsigned char state[QEL_ICONV_STATE_MAX];
  Py_ssize_t n = 0;
  if (id != 0) {
    n = qp_state_bytes(module, id, state, sizeof state);
    if (n < 0) return -1;
    if ((size_t)n != d->state_len) {
      PyErr_Format(PyExc_ValueError, "%ld is no state of a %s decoder", id, module);
      return -1;
    }
  }
  qp_decoder_reset(d);
  if (n && qel_iconv_set_state(d->cd, state, (size_t)n)) {
    PyErr_SetString(PyExc_SystemError, "qeliconv: the decoder's state cannot be set");
    return -1;
  }
  return 0;
}

void qp_decoder_reset(struct qp_decoder* d) {
  if (d->cd) qel_iconv(d->cd, NULL, NULL, NULL, NULL);
  d->mark_pending = 1;
}

void qp_decoder_close(struct qp_decoder* d) {
  if (d->cd) qel_iconv_close(d->cd);
  d->cd = NULL;
}

/* Appends what the converter wrote, without the byte-order mark of a text's start. */
static int take_units(struct qp_decoder* d, struct ubuf* out, const uint16_t* units, size_t bytes) {
  size_t n = bytes / 2;
  if (n && d->mark_pending) {
    d->mark_pending = 0;
    ++units;
    --n;
  }
  return ubuf_append_be16(out, units, n);
}

/* Steps over the offending character at `p`; returns the bytes it spans. */
static size_t step_over(struct qp_decoder* d, const char* p, size_t left, unsigned flags) {
  uint16_t room[2];
  char* op = (char*)room;
  size_t ol = d->mark_pending ? 4 : 2;
  char* ip = (char*)p;
  size_t il = left;
  qel_iconv_ex(d->cd, &ip, &il, &op, &ol, flags | QEL_ICONV_REPLACE, NULL);
  if (op != (char*)room) d->mark_pending = 0;
  return (size_t)(ip - p);
}

/* One decoding run's error handling: the handler, and the exception, made once. */
struct derr {
  const struct qp_names* names;
  const char* errors;
  PyObject* input; /* bytes-like; copied into bytes for the exception only at an error */
  const char* data;
  Py_ssize_t len;
  PyObject* bytes;
  PyObject* handler;
  PyObject* exc;
};

/* Calls the error handler for [start, end); appends its replacement and sets *pos to where
 * decoding resumes. -1 with an exception set. */
static int handle(struct derr* e, struct ubuf* out, Py_ssize_t start, Py_ssize_t end,
                  const char* reason, Py_ssize_t* pos) {
  if (!e->bytes) {
    e->bytes =
        PyBytes_Check(e->input) ? Py_NewRef(e->input) : PyBytes_FromStringAndSize(e->data, e->len);
    if (!e->bytes) return -1;
  }
  /* Where utf-32 reads a surrogate, the error names the byte order the mark chose, as
   * Python's utf-32 does: surrogatepass reads the unit in that order. */
  const char* encoding = e->names->encoding;
  if (end - start == 4 && !strcmp(e->names->module, "utf-32")) {
    const unsigned char* u = (const unsigned char*)e->data + start;
    uint32_t le = (uint32_t)u[3] << 24 | (uint32_t)u[2] << 16 | (uint32_t)u[1] << 8 | u[0];
    uint32_t be = (uint32_t)u[0] << 24 | (uint32_t)u[1] << 16 | (uint32_t)u[2] << 8 | u[3];
    encoding = le - 0xD800 < 0x800 ? "utf-32-le" : be - 0xD800 < 0x800 ? "utf-32-be" : encoding;
  }
  if (e->exc && strcmp(encoding, e->names->encoding)) Py_CLEAR(e->exc);
  if (!e->exc) {
    e->exc = PyObject_CallFunction(PyExc_UnicodeDecodeError, "sOnns", encoding, e->bytes, start,
                                   end, reason);
    if (!e->exc) return -1;
  } else if (PyUnicodeDecodeError_SetStart(e->exc, start) ||
             PyUnicodeDecodeError_SetEnd(e->exc, end) ||
             PyUnicodeDecodeError_SetReason(e->exc, reason)) {
    return -1;
  }
  PyObject* rep;
  Py_ssize_t newpos;
  PyObject* res = qp_call_handler(&e->handler, e->errors, PyExc_UnicodeDecodeError, e->exc, e->len,
                                  0, &rep, &newpos);
  if (!res) return -1;
  int rc = ubuf_append_str(out, rep);
  Py_DECREF(res);
  *pos = newpos;
  return rc;
}

/* The first two bytes of a surrogate's UTF-8 form at the end of a piece wait for their third
 * byte, as in Python's utf-8 decoder: surrogatepass then reads the three together, and every
 * handler sees the same error whatever the pieces. */
static int truncated_surrogate(const struct derr* e, Py_ssize_t pos) {
  const unsigned char* p = (const unsigned char*)e->data + pos;
  return e->len - pos == 2 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF &&
         !strcmp(e->names->module, "utf-8");
}

static Py_UCS4 category(unsigned cls) {
  return cls & QP_CLS_WIDE ? 0xFFFF : cls & QP_CLS_LATIN1 ? 255 : 127;
}

/* Writes the characters of p[from:to) into `s` while they fit its kind; returns where it
 * stopped (a byte whose character does not fit, or is none). */
static Py_ssize_t fill_table8(const struct qp_table8* t, const unsigned char* p, Py_ssize_t from,
                              Py_ssize_t to, PyObject* s, unsigned fits, unsigned* seen) {
  enum { block = 256 };
  int kind = PyUnicode_KIND(s);
  void* data = PyUnicode_DATA(s);
  unsigned all = 0;
  Py_ssize_t i = from;
  while (i < to) {
    Py_ssize_t end = to - i < block ? to : i + block;
    uint32_t any = 0;
    if (kind == PyUnicode_1BYTE_KIND) {
      Py_UCS1* o = data;
      for (Py_ssize_t k = i; k < end; ++k) {
        uint32_t v = t->both[p[k]];
        any |= v;
        o[k] = (Py_UCS1)v;
      }
    } else {
      Py_UCS2* o = data;
      for (Py_ssize_t k = i; k < end; ++k) {
        uint32_t v = t->both[p[k]];
        any |= v;
        o[k] = (Py_UCS2)v;
      }
    }
    if ((any >> 16) & ~fits) break; /* the block again, the careful way */
    all |= any >> 16;
    i = end;
  }
  *seen |= all;
  return i;
}

/* A one-byte set. The str is written directly in the kind its first bytes ask for, made
 * wider where a later byte needs it; input with unmapped bytes goes through a buffer, runs
 * between them whole. */
static PyObject* decode_table8(const struct qp_table8* t, struct derr* e) {
  const unsigned char* p = (const unsigned char*)e->data;
  Py_ssize_t len = e->len;
  unsigned guess = 0;
  for (Py_ssize_t i = 0; i < len && i < 4096; ++i) guess |= t->cls[p[i]];
  if (!(guess & QP_CLS_BAD)) {
    PyObject* s = PyUnicode_New(len, category(guess));
    if (!s) return NULL;
    unsigned seen = 0;
    Py_ssize_t done = 0;
    for (;;) {
      unsigned fits = category(guess) == 127   ? 0
                      : category(guess) == 255 ? QP_CLS_LATIN1
                                               : QP_CLS_LATIN1 | QP_CLS_WIDE;
      done = fill_table8(t, p, done, len, s, fits, &seen);
      if (done == len) break;
      unsigned need = 0;
      for (Py_ssize_t k = done; k < len && k < done + 256; ++k) need |= t->cls[p[k]];
      if (need & QP_CLS_BAD) {
        Py_DECREF(s);
        s = NULL;
        break;
      }
      /* Wider from here on: what is written so far, copied into a str of the new kind. */
      guess |= need;
      PyObject* wider = PyUnicode_New(len, category(guess));
      if (!wider) {
        Py_DECREF(s);
        return NULL;
      }
      if (done) PyUnicode_CopyCharacters(wider, 0, s, 0, done);
      Py_DECREF(s);
      s = wider;
    }
    if (s) {
      if (category(seen) < category(guess)) { /* the first bytes asked for more than all did */
        PyObject* narrow = PyUnicode_FromKindAndData(PyUnicode_KIND(s), PyUnicode_DATA(s), len);
        Py_DECREF(s);
        return narrow;
      }
      return s;
    }
  }
  struct ubuf out;
  if (ubuf_init(&out, len)) return NULL;
  Py_ssize_t pos = 0;
  while (pos < len) {
    Py_ssize_t end = pos;
    unsigned run = 0;
    for (; end < len && !(t->cls[p[end]] & QP_CLS_BAD); ++end) run |= t->cls[p[end]];
    Py_UCS4 max = run & QP_CLS_WIDE ? 0xFFFF : run & QP_CLS_LATIN1 ? 255 : 127;
    if (ubuf_reserve(&out, end - pos, max)) break;
    for (; pos < end; ++pos) ubuf_store(&out, t->to_ucs[p[pos]]);
    if (pos == len) return ubuf_finish(&out);
    if (handle(e, &out, pos, pos + 1, "invalid input", &pos)) break;
  }
  if (pos == len && !PyErr_Occurred()) return ubuf_finish(&out);
  ubuf_free(&out);
  return NULL;
}

static PyObject* decode_converter(struct qp_decoder* d, struct derr* ep, int final,
                                  Py_ssize_t* consumed) {
  struct derr e = *ep;
  const char* data = e.data;
  Py_ssize_t len = e.len;
  struct ubuf out;
  if (ubuf_init(&out, len)) return NULL;
  unsigned flags = final ? QEL_ICONV_END_OF_INPUT : 0;
  uint16_t chunk[chunk_units];
  Py_ssize_t pos = 0;
  int failed = 0;
  while (pos < len) {
    char* ip = (char*)data + pos;
    size_t il = (size_t)(len - pos);
    char* op = (char*)chunk;
    size_t ol = sizeof chunk;
    struct qel_iconv_status st;
    size_t rc = qel_iconv_ex(d->cd, &ip, &il, &op, &ol, flags, &st);
    int err = rc == (size_t)-1 ? errno : 0;
    pos = ip - data;
    if (take_units(d, &out, chunk, (size_t)(op - (char*)chunk))) {
      failed = 1;
      break;
    }
    if (err == 0 || err == E2BIG) continue;
    if (err == EINVAL) {
      if (!final) break;
      if (handle(&e, &out, pos, len, "incomplete character at end of input", &pos)) {
        failed = 1;
        break;
      }
      continue;
    }
    if (err != EILSEQ) {
      PyErr_SetFromErrno(PyExc_OSError);
      failed = 1;
      break;
    }
    if (!final && truncated_surrogate(&e, pos)) break;
    Py_ssize_t start = pos;
    size_t span = step_over(d, data + pos, (size_t)(len - pos), flags);
    if (span == 0) span = 1; /* no converter steps over nothing; guard the loop anyway */
    if (st.ucs != QEL_UCS_BAD_CHAR && st.ucs <= 0x10FFFF) {
      /* A character UCS-2 cannot hold: it is the str's to hold. */
      if (ubuf_put(&out, st.ucs)) {
        failed = 1;
        break;
      }
      pos += (Py_ssize_t)span;
      continue;
    }
    const char* reason = st.ucs == QEL_UCS_BAD_CHAR ? "invalid input" : "value beyond U+10FFFF";
    if (handle(&e, &out, start, start + (Py_ssize_t)span, reason, &pos)) {
      failed = 1;
      break;
    }
  }
  /* The end of the text: what the decoder still holds (a letter a mark might have followed,
   * TSCII's vowel sign before its consonant), which no call gave out when the last piece was
   * empty or its output filled. */
  while (final && !failed && pos == len) {
    char* op = (char*)chunk;
    size_t ol = sizeof chunk;
    size_t rc = qel_iconv_ex(d->cd, NULL, NULL, &op, &ol, flags, NULL);
    int err = rc == (size_t)-1 ? errno : 0;
    if (take_units(d, &out, chunk, (size_t)(op - (char*)chunk))) failed = 1;
    if (err != E2BIG) break;
  }
  *ep = e;
  if (failed) {
    ubuf_free(&out);
    qp_decoder_reset(d);
    return NULL;
  }
  if (final) qp_decoder_reset(d);
  *consumed = pos;
  return ubuf_finish(&out);
}

PyObject* qp_decode(struct qp_decoder* d, const struct qp_names* n, PyObject* input,
                    const char* errors, int final, Py_ssize_t* consumed) {
  Py_buffer view;
  if (PyObject_GetBuffer(input, &view, PyBUF_SIMPLE)) return NULL;
  struct derr e = {n, errors, input, view.buf, view.len, NULL, NULL, NULL};
  PyObject* s;
  if (d->t8) {
    s = decode_table8(d->t8, &e);
    *consumed = view.len;
  } else {
    s = decode_converter(d, &e, final, consumed);
  }
  Py_XDECREF(e.bytes);
  Py_XDECREF(e.handler);
  Py_XDECREF(e.exc);
  PyBuffer_Release(&view);
  return s;
}
