/* SPDX-License-Identifier: MIT */
/* Calling an error handler, the same for decoding and encoding. */
#include <string.h>

#include "qelpy.h"

PyObject* qp_call_handler(PyObject** handler, const char* errors, PyObject* type, PyObject* exc,
                          Py_ssize_t len, int bytes_ok, PyObject** rep, Py_ssize_t* newpos) {
  if (!*handler) {
    if (!errors || !strcmp(errors, "strict")) {
      PyErr_SetObject(type, exc);
      return NULL;
    }
    *handler = PyCodec_LookupError(errors);
    if (!*handler) return NULL;
  }
  PyObject* res = PyObject_CallOneArg(*handler, exc);
  if (!res) return NULL;
  /* The exception types are those of Python's own codecs: TypeError for an answer of the
   * wrong shape, OverflowError for a position beyond Py_ssize_t, IndexError for one outside
   * the input. */
  PyObject* pos =
      PyTuple_Check(res) && PyTuple_GET_SIZE(res) == 2 ? PyTuple_GET_ITEM(res, 1) : NULL;
  *rep = pos ? PyTuple_GET_ITEM(res, 0) : NULL;
  if (!pos || !(PyUnicode_Check(*rep) || (bytes_ok && PyBytes_Check(*rep))) ||
      !PyIndex_Check(pos)) {
    Py_DECREF(res);
    PyErr_SetString(PyExc_TypeError,
                    bytes_ok ? "encoding error handler must return (str/bytes, int) tuple"
                             : "decoding error handler must return (str, int) tuple");
    return NULL;
  }
  *newpos = PyNumber_AsSsize_t(pos, PyExc_OverflowError);
  if (*newpos == -1 && PyErr_Occurred()) {
    Py_DECREF(res);
    return NULL;
  }
  if (*newpos < 0) *newpos += len;
  if (*newpos < 0 || *newpos > len) {
    PyErr_Format(PyExc_IndexError, "position %zd from error handler out of bounds", *newpos);
    Py_DECREF(res);
    return NULL;
  }
  return res;
}
