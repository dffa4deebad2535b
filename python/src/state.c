/* SPDX-License-Identifier: MIT */
/* A decoder's state as a small int, for getstate() and setstate(). io.TextIOWrapper carries
 * the int in its tell() cookies as a C int, too small for the library's state bytes, so each
 * distinct state a decoder hands out is numbered once for the process, per module. Only
 * numbered states can be set again: setstate never puts bytes into a converter that the
 * library did not give out for that module. */
#include <string.h>

#include "qelpy.h"

static PyObject* ids;  /* bytes key -> int */
static PyObject* keys; /* list of bytes keys; id n is keys[n - 1] */

/* The module's name, a NUL and the state's bytes. */
static PyObject* make_key(const char* module, const unsigned char* state, size_t len) {
  size_t n = strlen(module) + 1;
  PyObject* key = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(n + len));
  if (!key) return NULL;
  memcpy(PyBytes_AS_STRING(key), module, n);
  if (len) memcpy(PyBytes_AS_STRING(key) + n, state, len);
  return key;
}

long qp_state_id(const char* module, const unsigned char* state, size_t len) {
  if (!ids && !(ids = PyDict_New())) return -1;
  if (!keys && !(keys = PyList_New(0))) return -1;
  PyObject* key = make_key(module, state, len);
  if (!key) return -1;
  PyObject* id = PyDict_GetItemWithError(ids, key);
  long result = -1;
  if (id) {
    result = PyLong_AsLong(id);
  } else if (!PyErr_Occurred()) {
    if (PyList_GET_SIZE(keys) >= 0x7FFFFFFE) {
      PyErr_SetString(PyExc_OverflowError, "too many decoder states to number");
    } else if (PyList_Append(keys, key) == 0) {
      result = (long)PyList_GET_SIZE(keys);
      PyObject* value = PyLong_FromLong(result);
      if (!value || PyDict_SetItem(ids, key, value)) result = -1;
      Py_XDECREF(value);
    }
  }
  Py_DECREF(key);
  return result;
}

Py_ssize_t qp_state_bytes(const char* module, long id, unsigned char* state, size_t size) {
  PyObject* key = NULL;
  if (keys && id >= 1 && id <= PyList_GET_SIZE(keys)) key = PyList_GET_ITEM(keys, id - 1);
  size_t n = strlen(module) + 1;
  if (!key || (size_t)PyBytes_GET_SIZE(key) < n || memcmp(PyBytes_AS_STRING(key), module, n) ||
      (size_t)PyBytes_GET_SIZE(key) - n > size) {
    PyErr_Format(PyExc_ValueError, "%ld is no state of a %s decoder", id, module);
    return -1;
  }
  size_t len = (size_t)PyBytes_GET_SIZE(key) - n;
  memcpy(state, PyBytes_AS_STRING(key) + n, len);
  return (Py_ssize_t)len;
}
