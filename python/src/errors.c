/* SPDX-License-Identifier: MIT */
/* Calling an error handler, the same for decoding and encoding. */
#include <string.h>

#include "qelpy.h"

/* Asks an error handler what to put in place of a piece that cannot be converted, and where to
   resume. The handler found at the first error stays in *handler for later ones; "strict" raises
   without a lookup. */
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
  if (!PyTuple_Check(res) || !PyArg_ParseTuple(res, "On", rep, newpos) ||
      !(PyUnicode_Check(*rep) || (bytes_ok && PyBytes_Check(*rep)))) {
    Py_DECREF(res);
    PyErr_SetString(PyExc_TypeError,
                    bytes_ok ? "encoding error handler must return (str/bytes, int) tuple"
                             : "decoding error handler must return (str, int) tuple");
    return NULL;
  }
  /* With len 10, -3 becomes 7, while -11 becomes -1 and is refused; 10 itself is accepted as the
     end. */
  if (*newpos < 0) *newpos += len;
  if (*newpos < 0 || *newpos > len) {
    PyErr_Format(PyExc_IndexError, "position %zd from error handler out of bounds", *newpos);
    Py_DECREF(res);
    return NULL;
  }
  return res;
}
