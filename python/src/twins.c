/* SPDX-License-Identifier: MIT */
/* The Unicode forms, ASCII and ISO 8859-1 read and write exactly as Python's own codecs of
 * the same name on every input that converts, except that the library refuses U+FFFE and
 * U+FFFF. Python's are near memcpy speed, so a whole-text call tries Python's codec first;
 * any input with an error or with those two characters goes through the library, which
 * gives its own positions and handling. */
#include <string.h>

#include "qelpy.h"

enum twin {
  twin_none,
  twin_utf8,
  twin_utf16,
  twin_utf16le,
  twin_utf16be,
  twin_utf32,
  twin_utf32le,
  twin_utf32be,
  twin_ascii,
  twin_latin1
};

static const struct {
  const char* module;
  int twin;
} twins[] = {
    {"utf-8", twin_utf8},       {"utf-16", twin_utf16},   {"utf-16le", twin_utf16le},
    {"utf-16be", twin_utf16be}, {"utf-32", twin_utf32},   {"utf-32le", twin_utf32le},
    {"utf-32be", twin_utf32be}, {"us-ascii", twin_ascii}, {"iso-8859-1", twin_latin1},
};

static int little_endian(void) {
  const uint16_t one = 1;
  return *(const unsigned char*)&one == 1;
}

int qp_twin_of(const char* module) {
  for (size_t i = 0; i < sizeof twins / sizeof twins[0]; ++i) {
    if (strcmp(module, twins[i].module)) continue;
    /* Python's utf-16 and utf-32 write and assume the machine's order, the library little
     * endian. */
    int marked = twins[i].twin == twin_utf16 || twins[i].twin == twin_utf32;
    return marked && !little_endian() ? twin_none : twins[i].twin;
  }
  return twin_none;
}

/* Whether the str holds U+FFFE or U+FFFF. */
static int has_nonchar(PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
      return 0;
    case PyUnicode_2BYTE_KIND: {
      const Py_UCS2* p = PyUnicode_2BYTE_DATA(s);
      int hit = 0;
      for (Py_ssize_t i = 0; i < n; ++i) hit |= p[i] >= 0xFFFE;
      return hit;
    }
    default: {
      const Py_UCS4* p = PyUnicode_4BYTE_DATA(s);
      int hit = 0;
      for (Py_ssize_t i = 0; i < n; ++i) hit |= (p[i] | 1) == 0xFFFF;
      return hit;
    }
  }
}

/* A failed attempt is no error: the library takes over. Other exceptions stand. */
static PyObject* declined(void) {
  if (PyErr_ExceptionMatches(PyExc_UnicodeError)) {
    PyErr_Clear();
    return Py_NewRef(Py_None);
  }
  return NULL;
}

PyObject* qp_twin_decode(int twin, PyObject* input) {
  Py_buffer in;
  if (PyObject_GetBuffer(input, &in, PyBUF_SIMPLE)) return NULL;
  const char* p = in.buf;
  Py_ssize_t n = in.len;
  int order;
  PyObject* s = NULL;
  switch (twin) {
    case twin_utf8:
      s = PyUnicode_DecodeUTF8(p, n, "strict");
      break;
    case twin_utf16:
    case twin_utf16le:
    case twin_utf16be:
      order = twin == twin_utf16 ? 0 : twin == twin_utf16le ? -1 : 1;
      s = PyUnicode_DecodeUTF16(p, n, "strict", &order);
      break;
    case twin_utf32:
    case twin_utf32le:
    case twin_utf32be:
      order = twin == twin_utf32 ? 0 : twin == twin_utf32le ? -1 : 1;
      s = PyUnicode_DecodeUTF32(p, n, "strict", &order);
      break;
    case twin_ascii:
      s = PyUnicode_DecodeASCII(p, n, "strict");
      break;
    case twin_latin1:
      s = PyUnicode_DecodeLatin1(p, n, "strict");
      break;
  }
  PyBuffer_Release(&in);
  if (!s) return declined();
  if (has_nonchar(s)) {
    Py_DECREF(s);
    return Py_NewRef(Py_None);
  }
  return s;
}

PyObject* qp_twin_encode(int twin, PyObject* s) {
  /* The library writes no mark for a text without characters. */
  if (PyUnicode_GET_LENGTH(s) == 0) return PyBytes_FromStringAndSize("", 0);
  if (has_nonchar(s)) return Py_NewRef(Py_None);
  PyObject* b = NULL;
  switch (twin) {
    case twin_utf8:
      b = PyUnicode_AsUTF8String(s);
      break;
    case twin_utf16:
      b = PyUnicode_AsUTF16String(s);
      break;
    case twin_utf16le:
      b = PyUnicode_AsEncodedString(s, "utf-16-le", "strict");
      break;
    case twin_utf16be:
      b = PyUnicode_AsEncodedString(s, "utf-16-be", "strict");
      break;
    case twin_utf32:
      b = PyUnicode_AsUTF32String(s);
      break;
    case twin_utf32le:
      b = PyUnicode_AsEncodedString(s, "utf-32-le", "strict");
      break;
    case twin_utf32be:
      b = PyUnicode_AsEncodedString(s, "utf-32-be", "strict");
      break;
    case twin_ascii:
      b = PyUnicode_AsASCIIString(s);
      break;
    case twin_latin1:
      b = PyUnicode_AsLatin1String(s);
      break;
  }
  return b ? b : declined();
}
