/* SPDX-License-Identifier: MIT */
/* qeliconv._qeliconv: the C side of the qeliconv package. */
#include <errno.h>

#include "qelpy.h"

/* Offers the library to Python as a module: its list of modules, its version, a direct conversion
   and the three codec types. The list is built by a callback that has no way to return an error.
   It leaves a failure as the pending Python exception, which makes later calls return at once and
   which py_modules checks after the walk. */
static void add_module(const char* name, const char* const* aliases, void* arg) {
  PyObject* list = arg;
  if (PyErr_Occurred()) return;
  Py_ssize_t n = 0;
  while (aliases[n]) ++n;
  PyObject* others = PyTuple_New(n);
  if (!others) return;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* s = PyUnicode_FromString(aliases[i]);
    if (!s) {
      Py_DECREF(others);
      return;
    }
    PyTuple_SET_ITEM(others, i, s);
  }
  /* The N format takes over the reference to others, so it is not released here. */
  PyObject* item = Py_BuildValue("(sN)", name, others);
  if (item) {
    PyList_Append(list, item);
    Py_DECREF(item);
  }
}

static PyObject* py_modules(PyObject* self, PyObject* unused) {
  (void)self;
  (void)unused;
  PyObject* list = PyList_New(0);
  if (!list) return NULL;
  int err = qel_iconv_list(add_module, list);
  /* Checked before err, so that an exception from the callback is the one reported. */
  if (PyErr_Occurred()) {
    Py_DECREF(list);
    return NULL;
  }
  if (err) {
    Py_DECREF(list);
    /* PyErr_SetFromErrno reads the global errno, so the returned code is copied there first. */
    errno = err;
    return PyErr_SetFromErrno(PyExc_OSError);
  }
  return list;
}

static PyObject* py_version(PyObject* self, PyObject* unused) {
  (void)self;
  (void)unused;
  return PyUnicode_FromString(qel_iconv_version_string());
}

static PyObject* py_convert(PyObject* self, PyObject* args) {
  (void)self;
  PyObject* data;
  const char* from;
  const char* to;
  if (!PyArg_ParseTuple(args, "Oss:convert", &data, &from, &to)) return NULL;
  return qp_convert(data, from, to);
}

static PyMethodDef methods[] = {
    {"modules", py_modules, METH_NOARGS,
     "modules() -> list of (name, (other names...)), in name order."},
    {"version", py_version, METH_NOARGS, "version() -> the library's version."},
    {"convert", py_convert, METH_VARARGS,
     "convert(data, from_module, to_module) -> bytes, or None where anything cannot be "
     "converted."},
    {NULL, NULL, 0, NULL}};

/* An m_size of -1 says that the module keeps its state in globals and does not support
   sub-interpreters. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "qeliconv._qeliconv",
    .m_doc = "The C side of qeliconv: converters of libqeliconv behind Python's codec protocol.",
    .m_size = -1,
    .m_methods = methods,
};

PyMODINIT_FUNC PyInit__qeliconv(void) {
  PyTypeObject* types[] = {&qp_codec_type, &qp_incremental_encoder_type,
                           &qp_incremental_decoder_type};
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i)
    if (PyType_Ready(types[i])) return NULL;
  PyObject* m = PyModule_Create(&module_def);
  if (!m) return NULL;
  /* PyModule_AddObjectRef takes its own reference, so on failure only m has to be released. */
  if (PyModule_AddObjectRef(m, "Codec", (PyObject*)&qp_codec_type) ||
      PyModule_AddObjectRef(m, "IncrementalEncoder", (PyObject*)&qp_incremental_encoder_type) ||
      PyModule_AddObjectRef(m, "IncrementalDecoder", (PyObject*)&qp_incremental_decoder_type)) {
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
