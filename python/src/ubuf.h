/* A growing buffer of code points in the narrowest of Python's three str kinds that holds
 * them, made into a str once at the end. */
#ifndef QELPY_UBUF_H
#define QELPY_UBUF_H

#include <stdint.h>
#include <string.h>

#include "qelpy.h"

struct ubuf {
  void* p;
  int kind;    /* 1, 2 or 4 bytes a code point */
  Py_UCS4 max; /* 127, 255, 0xFFFF or 0x10FFFF: the str's category so far */
  Py_ssize_t len, cap;
};

static inline Py_UCS4 ubuf_category(Py_UCS4 any) {
  return any < 0x80 ? 127 : any < 0x100 ? 255 : any < 0x10000 ? 0xFFFF : 0x10FFFF;
}

static inline int ubuf_init(struct ubuf* b, Py_ssize_t cap) {
  b->kind = 1;
  b->max = 127;
  b->len = 0;
  b->cap = cap < 64 ? 64 : cap;
  b->p = PyMem_Malloc((size_t)b->cap);
  if (!b->p) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

static inline void ubuf_free(struct ubuf* b) {
  PyMem_Free(b->p);
  b->p = NULL;
}

/* Makes room for `extra` more code points of category up to `max`, widening the kind. */
static int ubuf_reserve(struct ubuf* b, Py_ssize_t extra, Py_UCS4 max) {
  if (max > b->max) b->max = max;
  int kind = b->max <= 255 ? 1 : b->max <= 0xFFFF ? 2 : 4;
  Py_ssize_t need = b->len + extra;
  if (kind == b->kind && need <= b->cap) return 0;
  Py_ssize_t cap = b->cap;
  while (cap < need) cap += cap / 2 + 64;
  if (kind == b->kind) {
    void* p = PyMem_Realloc(b->p, (size_t)cap * (size_t)kind);
    if (!p) {
      PyErr_NoMemory();
      return -1;
    }
    b->p = p;
    b->cap = cap;
    return 0;
  }
  void* p = PyMem_Malloc((size_t)cap * (size_t)kind);
  if (!p) {
    PyErr_NoMemory();
    return -1;
  }
  for (Py_ssize_t i = 0; i < b->len; ++i) {
    Py_UCS4 c = b->kind == 1 ? ((Py_UCS1*)b->p)[i] : ((Py_UCS2*)b->p)[i];
    if (kind == 2)
      ((Py_UCS2*)p)[i] = (Py_UCS2)c;
    else
      ((Py_UCS4*)p)[i] = c;
  }
  PyMem_Free(b->p);
  b->p = p;
  b->kind = kind;
  b->cap = cap;
  return 0;
}

static inline void ubuf_store(struct ubuf* b, Py_UCS4 c) {
  if (b->kind == 1)
    ((Py_UCS1*)b->p)[b->len++] = (Py_UCS1)c;
  else if (b->kind == 2)
    ((Py_UCS2*)b->p)[b->len++] = (Py_UCS2)c;
  else
    ((Py_UCS4*)b->p)[b->len++] = c;
}

static inline int ubuf_put(struct ubuf* b, Py_UCS4 c) {
  if (ubuf_reserve(b, 1, ubuf_category(c))) return -1;
  ubuf_store(b, c);
  return 0;
}

static inline uint16_t ubuf_swap(uint16_t u) { return (uint16_t)(u << 8 | u >> 8); }

/* Appends `n` UCS-2 units stored high byte first. */
static inline int ubuf_append_be16(struct ubuf* b, const uint16_t* be, size_t n) {
  if (n == 0) return 0;
  uint16_t any = 0; /* the units or'ed together tell the category as well as their maximum */
  for (size_t i = 0; i < n; ++i) any |= be[i];
  if (ubuf_reserve(b, (Py_ssize_t)n, ubuf_category(ubuf_swap(any)))) return -1;
  if (b->kind == 1) {
    Py_UCS1* o = (Py_UCS1*)b->p + b->len;
    for (size_t i = 0; i < n; ++i) o[i] = (Py_UCS1)(be[i] >> 8);
  } else if (b->kind == 2) {
    Py_UCS2* o = (Py_UCS2*)b->p + b->len;
    for (size_t i = 0; i < n; ++i) o[i] = ubuf_swap(be[i]);
  } else {
    Py_UCS4* o = (Py_UCS4*)b->p + b->len;
    for (size_t i = 0; i < n; ++i) o[i] = ubuf_swap(be[i]);
  }
  b->len += (Py_ssize_t)n;
  return 0;
}

static inline int ubuf_append_str(struct ubuf* b, PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  int kind = PyUnicode_KIND(s);
  Py_UCS4 max = PyUnicode_IS_ASCII(s) ? 127 : kind == 1 ? 255 : kind == 2 ? 0xFFFF : 0x10FFFF;
  if (ubuf_reserve(b, n, max)) return -1;
  const void* data = PyUnicode_DATA(s);
  for (Py_ssize_t i = 0; i < n; ++i) ubuf_store(b, PyUnicode_READ(kind, data, i));
  return 0;
}

/* The str, and the buffer freed. */
static inline PyObject* ubuf_finish(struct ubuf* b) {
  PyObject* s = PyUnicode_New(b->len, b->max);
  if (s) memcpy(PyUnicode_DATA(s), b->p, (size_t)b->len * (size_t)b->kind);
  ubuf_free(b);
  return s;
}

#endif
