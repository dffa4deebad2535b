/* SPDX-License-Identifier: MIT */
/* A growing bytes object: the output of encode and convert. */
#ifndef QELPY_OBUF_H
#define QELPY_OBUF_H

#include "qelpy.h"

/* Collects output in a bytes object kept larger than its content. After obuf_init, room is made
   with obuf_room before writing at obuf_end, and len is then advanced; obuf_finish cuts the object
   to len and hands it over. */
struct obuf {
  PyObject* bytes;
  size_t len, cap;
};

static inline int obuf_init(struct obuf* b, size_t cap) {
  b->cap = cap < 64 ? 64 : cap;
  b->len = 0;
  b->bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)b->cap);
  return b->bytes ? 0 : -1;
}

/* Makes sure `extra` more bytes fit. */
static inline int obuf_room(struct obuf* b, size_t extra) {
  if (b->cap - b->len >= extra) return 0;
  /* With 64 allocated, 60 used and 100 wanted, one step gives 160, which just fits. */
  size_t cap = b->cap;
  while (cap - b->len < extra) cap += cap / 2 + 64;
  if (_PyBytes_Resize(&b->bytes, (Py_ssize_t)cap)) return -1;
  b->cap = cap;
  return 0;
}

static inline char* obuf_end(struct obuf* b) { return PyBytes_AS_STRING(b->bytes) + b->len; }

static inline int obuf_append(struct obuf* b, const char* p, size_t n) {
  if (obuf_room(b, n)) return -1;
  memcpy(obuf_end(b), p, n);
  b->len += n;
  return 0;
}

static inline PyObject* obuf_finish(struct obuf* b) {
  if (_PyBytes_Resize(&b->bytes, (Py_ssize_t)b->len)) return NULL;
  PyObject* r = b->bytes;
  b->bytes = NULL;
  return r;
}

static inline void obuf_free(struct obuf* b) { Py_CLEAR(b->bytes); }

#endif
