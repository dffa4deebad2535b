/* SPDX-License-Identifier: MIT */
/* Incremental encoder and decoder: one converter each, kept for the object's life, so that
 * a scheme's state (a UTF-7 run, an ISO 2022 shift, a byte-order mark) carries across calls.
 * The decoder also keeps the bytes of a character split between calls. */
#include <string.h>

#include "qelpy.h"

/* What both kinds share: the module, the exception's codec name, the error handler. */
#define QP_INCREMENTAL_HEAD   \
  PyObject_HEAD char* module; \
  PyObject* encoding;         \
  PyObject* errors;

static int common_init(char** module_out, PyObject** encoding, PyObject** errors,
                       const char* module, const char* errs) {
  if (*module_out) {
    PyErr_SetString(PyExc_TypeError, "the object is initialised once");
    return -1;
  }
  *module_out = PyMem_Malloc(strlen(module) + 1);
  if (!*module_out) {
    PyErr_NoMemory();
    return -1;
  }
  strcpy(*module_out, module);
  Py_XSETREF(*encoding, qp_exception_encoding(module));
  /* A subclass may have set errors already, through codecs.IncrementalDecoder.__init__. */
  Py_XSETREF(*errors, PyUnicode_FromString(errs));
  return *encoding && *errors ? 0 : -1;
}

/* What both kinds' objects start with. */
typedef struct {
  QP_INCREMENTAL_HEAD
} qp_incremental;

/* Before __init__ has run (a subclass that initialises through codecs' base classes only)
 * there is no handler yet: it reads as the default, as for Python's multibyte codecs. */
static PyObject* get_errors(PyObject* self, void* unused) {
  (void)unused;
  PyObject* errors = ((qp_incremental*)self)->errors;
  return errors ? Py_NewRef(errors) : PyUnicode_FromString("strict");
}

static int set_errors(PyObject* self, PyObject* value, void* unused) {
  (void)unused;
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "cannot delete attribute");
    return -1;
  }
  if (!PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "errors must be a str");
    return -1;
  }
  Py_INCREF(value);
  Py_XSETREF(((qp_incremental*)self)->errors, value);
  return 0;
}

static int initialised(const char* module) {
  if (module) return 1;
  PyErr_SetString(PyExc_TypeError, "the object is not initialised");
  return 0;
}

static PyGetSetDef common_getset[] = {
    {"errors", get_errors, set_errors, "The error handler's name.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* Last step of both deallocs. The fields may still be null when init failed or never ran, hence
   Py_XDECREF; tp_free comes last because it releases the struct itself. */
static void common_free(PyObject* self) {
  qp_incremental* x = (qp_incremental*)self;
  PyMem_Free(x->module);
  Py_XDECREF(x->encoding);
  Py_XDECREF(x->errors);
  Py_TYPE(self)->tp_free(self);
}

/* ---- encoder ---- */

typedef struct {
  QP_INCREMENTAL_HEAD
  struct qp_encoder enc;
  int begun; /* the text has begun: its byte-order mark is written */
} qp_ienc;

static int ienc_init(qp_ienc* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"module", "errors", NULL};
  const char* module;
  const char* errors = "strict";
  if (!PyArg_ParseTupleAndKeywords(args, kw, "s|s", kwlist, &module, &errors)) return -1;
  if (common_init(&self->module, &self->encoding, &self->errors, module, errors)) return -1;
  if (qp_encoder_open(&self->enc, module)) return -1;
  return qp_encoder_probe(&self->enc);
}

static void ienc_dealloc(qp_ienc* self) {
  /* The converter lives inside the object, so it is closed before common_free gives the memory
     back. */
  qp_encoder_close(&self->enc);
  common_free((PyObject*)self);
}

static PyObject* ienc_encode(qp_ienc* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"input", "final", NULL};
  PyObject* input;
  int final = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "U|p:encode", kwlist, &input, &final)) return NULL;
  if (!self->enc.cd) return PyErr_Format(PyExc_TypeError, "the encoder is not initialised");
  struct qp_names n = {self->module, PyUnicode_AsUTF8(self->encoding)};
  PyObject* b = qp_encode(&self->enc, &n, input, PyUnicode_AsUTF8(self->errors), final);
  /* Both an error and the end of the text leave the encoder at a text's start. */
  if (!b || final)
    self->begun = 0;
  else if (PyBytes_GET_SIZE(b))
    self->begun = 1;
  return b;
}

static PyObject* ienc_reset(qp_ienc* self, PyObject* unused) {
  (void)unused;
  qp_encoder_reset(&self->enc);
  self->begun = 0;
  Py_RETURN_NONE;
}

/* As Python's utf-16 encoder: 2 while the byte-order mark is still to be written, else 0. */
static PyObject* ienc_getstate(qp_ienc* self, PyObject* unused) {
  (void)unused;
  return PyLong_FromLong(self->enc.prefix && !self->begun ? 2 : 0);
}

/* 0 continues a text already written (io.TextIOWrapper sets it when it appends or seeks
 * past the start): no second byte-order mark. Any other value is a text's start. */
static PyObject* ienc_setstate(qp_ienc* self, PyObject* state) {
  if (!PyLong_Check(state)) return PyErr_Format(PyExc_TypeError, "setstate() takes an int");
  if (PyObject_IsTrue(state)) {
    qp_encoder_reset(&self->enc);
    self->begun = 0;
  } else {
    qp_encoder_continue(&self->enc);
    self->begun = 1;
  }
  Py_RETURN_NONE;
}

static PyMethodDef ienc_methods[] = {
    {"encode", (PyCFunction)(void (*)(void))ienc_encode, METH_VARARGS | METH_KEYWORDS,
     "encode(input, final=False) -> bytes\n\n"
     "Encodes the next piece of text. With final=True the text ends: an open UTF-7 run or\n"
     "ISO 2022 shift is closed and the encoder starts again from its initial state."},
    {"reset", (PyCFunction)ienc_reset, METH_NOARGS,
     "Back to the initial state; what an open state would have written is dropped."},
    {"getstate", (PyCFunction)ienc_getstate, METH_NOARGS,
     "2 while a byte-order mark is still to be written, else 0."},
    {"setstate", (PyCFunction)ienc_setstate, METH_O,
     "setstate(0): go on with a text already begun (no byte-order mark); any other int: as\n"
     "reset()."},
    {NULL, NULL, 0, NULL}};

PyTypeObject qp_incremental_encoder_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qeliconv._qeliconv.IncrementalEncoder",
    .tp_basicsize = sizeof(qp_ienc),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "IncrementalEncoder(module, errors='strict')",
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)ienc_init,
    .tp_dealloc = (destructor)ienc_dealloc,
    .tp_methods = ienc_methods,
    .tp_getset = common_getset,
};

/* ---- decoder ---- */

typedef struct {
  QP_INCREMENTAL_HEAD
  struct qp_decoder dec;
  /* Never an empty object: decode and setstate store only one byte or more, and otherwise leave
     NULL. */
  PyObject* pending; /* bytes of an unfinished character, or NULL */
} qp_idec;

static int idec_init(qp_idec* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"module", "errors", NULL};
  const char* module;
  const char* errors = "strict";
  if (!PyArg_ParseTupleAndKeywords(args, kw, "s|s", kwlist, &module, &errors)) return -1;
  if (common_init(&self->module, &self->encoding, &self->errors, module, errors)) return -1;
  return qp_decoder_open(&self->dec, module);
}

static void idec_dealloc(qp_idec* self) {
  qp_decoder_close(&self->dec);
  Py_XDECREF(self->pending);
  common_free((PyObject*)self);
}

static PyObject* idec_decode(qp_idec* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"input", "final", NULL};
  Py_buffer in;
  int final = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "y*|p:decode", kwlist, &in, &final)) return NULL;
  if (!self->dec.cd) {
    PyBuffer_Release(&in);
    return PyErr_Format(PyExc_TypeError, "the decoder is not initialised");
  }
  PyObject* bytes;
  Py_ssize_t kept = self->pending ? PyBytes_GET_SIZE(self->pending) : 0;
  /* With nothing kept, a bytes input is used as it is, without a copy. Other buffers, such as a
     bytearray, are copied because they could change during decoding. */
  if (kept == 0 && PyBytes_Check(in.obj)) {
    bytes = Py_NewRef(in.obj);
  } else {
    bytes = PyBytes_FromStringAndSize(NULL, kept + in.len);
    if (bytes) {
      /* Kept bytes go first: with 1 kept and 3 new, the object has 4 bytes and the input is copied
         to offset 1. */
      if (kept) memcpy(PyBytes_AS_STRING(bytes), PyBytes_AS_STRING(self->pending), (size_t)kept);
      memcpy(PyBytes_AS_STRING(bytes) + kept, in.buf, (size_t)in.len);
    }
  }
  /* From here on bytes holds its own reference or copy, so the caller's buffer can be let go on
     success and failure alike. */
  PyBuffer_Release(&in);
  if (!bytes) return NULL;
  /* The kept bytes are now part of bytes. If decoding raises, they are not put back, and the next
     call starts with its own input alone. */
  Py_CLEAR(self->pending);
  struct qp_names n = {self->module, PyUnicode_AsUTF8(self->encoding)};
  Py_ssize_t consumed = 0;
  PyObject* s = qp_decode(&self->dec, &n, bytes, PyUnicode_AsUTF8(self->errors), final, &consumed);
  /* If 3 of 4 bytes were consumed, the last one becomes pending and leads the next call's input. */
  if (s && consumed < PyBytes_GET_SIZE(bytes)) {
    self->pending = PyBytes_FromStringAndSize(PyBytes_AS_STRING(bytes) + consumed,
                                              PyBytes_GET_SIZE(bytes) - consumed);
    /* Without the tail the next call would decode wrongly, so the text is given up and the memory
       error is raised. */
    if (!self->pending) Py_CLEAR(s);
  }
  Py_DECREF(bytes);
  return s;
}

static PyObject* idec_reset(qp_idec* self, PyObject* unused) {
  (void)unused;
  qp_decoder_reset(&self->dec);
  Py_CLEAR(self->pending);
  Py_RETURN_NONE;
}

/* The bytes kept for the next call, and the scheme's state (a UTF-7 run, ISO 2022
 * designations and shift, the byte order a mark chose) as a small int, so that
 * io.TextIOWrapper's tell() and seek() are exact for every module. */
static PyObject* idec_getstate(qp_idec* self, PyObject* unused) {
  (void)unused;
  if (!initialised(self->module)) return NULL;
  long flags = qp_decoder_getstate(&self->dec, self->module);
  if (flags < 0) return NULL;
  if (self->pending) return Py_BuildValue("(Ol)", self->pending, flags);
  return Py_BuildValue("(y#l)", "", (Py_ssize_t)0, flags);
}

static PyObject* idec_setstate(qp_idec* self, PyObject* state) {
  PyObject* buf;
  long flags;
  if (!PyTuple_Check(state))
    return PyErr_Format(PyExc_TypeError, "setstate() takes a (bytes, int) tuple");
  if (!PyArg_ParseTuple(state, "Sl:setstate", &buf, &flags)) return NULL;
  if (!initialised(self->module)) return NULL;
  if (qp_decoder_setstate(&self->dec, self->module, flags)) return NULL;
  Py_CLEAR(self->pending);
  if (PyBytes_GET_SIZE(buf)) self->pending = Py_NewRef(buf);
  Py_RETURN_NONE;
}

static PyMethodDef idec_methods[] = {
    {"decode", (PyCFunction)(void (*)(void))idec_decode, METH_VARARGS | METH_KEYWORDS,
     "decode(input, final=False) -> str\n\n"
     "Decodes the next piece of input; the bytes of a character it ends inside are kept for\n"
     "the next call. With final=True they are an error, and the decoder starts again."},
    {"reset", (PyCFunction)idec_reset, METH_NOARGS, "Back to the initial state."},
    {"getstate", (PyCFunction)idec_getstate, METH_NOARGS,
     "(bytes kept for the next call, the scheme's state: 0 at a text's start)."},
    {"setstate", (PyCFunction)idec_setstate, METH_O,
     "setstate((bytes, state)): back to a state getstate() gave, with those bytes kept."},
    {NULL, NULL, 0, NULL}};

PyTypeObject qp_incremental_decoder_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qeliconv._qeliconv.IncrementalDecoder",
    .tp_basicsize = sizeof(qp_idec),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "IncrementalDecoder(module, errors='strict')",
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)idec_init,
    .tp_dealloc = (destructor)idec_dealloc,
    .tp_methods = idec_methods,
    .tp_getset = common_getset,
};
