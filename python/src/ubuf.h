/* SPDX-License-Identifier: MIT */
/* A growing buffer of code points in the narrowest of Python's three str kinds that holds
 * them, made into a str once at the end. */
#ifndef QELPY_UBUF_H
#define QELPY_UBUF_H

#include <stdint.h>
#include <string.h>

#include "qelpy.h"

struct ubuf {
  PyObject* s; /* the str being written, of `cap` code points; NULL until the first */
  int kind;    /* 1, 2 or 4 bytes a code point */
  Py_UCS4 max; /* 127, 255, 0xFFFF or 0x10FFFF: the str's category so far */
  Py_ssize_t len, cap;
};

static inline Py_UCS4 ubuf_category(Py_UCS4 any) {
  return any < 0x80 ? 127 : any < 0x100 ? 255 : any < 0x10000 ? 0xFFFF : 0x10FFFF;
}

/* `cap`: the code points expected; more are made room for as they come. */
static inline int ubuf_init(struct ubuf* b, Py_ssize_t cap) {
  b->s = NULL;
  b->kind = 1;
  b->max = 127;
  b->len = 0;
  b->cap = cap < 64 ? 64 : cap;
  return 0;
}

static inline void ubuf_free(struct ubuf* b) { Py_CLEAR(b->s); }

/* Makes room for `extra` more code points of category up to `max`. The str is made in the
 * category of what comes first and made anew, wider, when something wider comes. */
static int ubuf_reserve(struct ubuf* b, Py_ssize_t extra, Py_UCS4 max) {
  Py_UCS4 cat = max > b->max ? max : b->max;
  Py_ssize_t need = b->len + extra;
  if (b->s && cat == b->max && need <= b->cap) return 0;
  Py_ssize_t cap = b->cap;
  while (cap < need) cap += cap / 2 + 64;
  if (b->s && cat == b->max) {
    if (PyUnicode_Resize(&b->s, cap)) return -1;
    b->cap = cap;
    return 0;
  }
  if (!b->s && b->len == 0 && extra == 0) return 0;
  PyObject* s = PyUnicode_New(cap, cat);
  if (!s) return -1;
  if (b->s) {
    if (b->len && PyUnicode_CopyCharacters(s, 0, b->s, 0, b->len) < 0) {
      Py_DECREF(s);
      return -1;
    }
    Py_DECREF(b->s);
  }
  b->s = s;
  b->max = cat;
  b->kind = PyUnicode_KIND(s);
  b->cap = cap;
  return 0;
}

static inline void ubuf_store(struct ubuf* b, Py_UCS4 c) {
  PyUnicode_WRITE(b->kind, PyUnicode_DATA(b->s), b->len, c);
  ++b->len;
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
  void* data = PyUnicode_DATA(b->s);
  if (b->kind == 1) {
    Py_UCS1* o = (Py_UCS1*)data + b->len;
    for (size_t i = 0; i < n; ++i) o[i] = (Py_UCS1)(be[i] >> 8);
  } else if (b->kind == 2) {
    Py_UCS2* o = (Py_UCS2*)data + b->len;
    for (size_t i = 0; i < n; ++i) o[i] = ubuf_swap(be[i]);
  } else {
    Py_UCS4* o = (Py_UCS4*)data + b->len;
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

/* The str, cut to its length; the buffer is left empty. */
static inline PyObject* ubuf_finish(struct ubuf* b) {
  if (!b->s) return PyUnicode_New(0, 0);
  PyObject* s = b->s;
  b->s = NULL;
  if (b->len != PyUnicode_GET_LENGTH(s) && PyUnicode_Resize(&s, b->len)) return NULL;
  return s;
}

#endif
