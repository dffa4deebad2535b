/* SPDX-License-Identifier: MIT */
/* The stateless codec object behind CodecInfo.encode and .decode, and convert(). */
#include <errno.h>
#include <string.h>

#include "obuf.h"
#include "qelpy.h"

/* utf-32 writes its mark and then one byte order: named by that order, as Python's utf-32
 * names its errors, so that surrogatepass writes the same order. */
static const char* utf32_order(void) {
  /* The probe converts one space, given as the two bytes 00 20 (high byte first), and looks at the
     mark that comes out in front of it. Sixteen bytes are ample for a four-byte mark and a
     four-byte character. */
  qel_iconv_t cd = qel_iconv_open("utf-32", "iso-10646-ucs-2");
  if (cd == (qel_iconv_t)-1) return NULL;
  static const char space[2] = {0, ' '};
  unsigned char out[16];
  char* ip = (char*)space;
  size_t il = sizeof space;
  char* op = (char*)out;
  size_t ol = sizeof out;
  size_t rc = qel_iconv(cd, &ip, &il, &op, &ol);
  qel_iconv_close(cd);
  if (rc == (size_t)-1 || op - (char*)out < 4) return NULL;
  /* A low-first mark is FF FE 00 00, so its first byte is FF; a high-first one is 00 00 FE FF, so
     its fourth is. Anything else gives NULL, and no order is claimed. */
  return out[0] == 0xFF ? "utf-32-le" : out[3] == 0xFF ? "utf-32-be" : NULL;
}

PyObject* qp_exception_encoding(const char* module) {
  /* These names are ones Python's surrogatepass handler can parse, so it knows which byte form to
     read or write for a surrogate. */
  static const char* const own[] = {"utf-8", "utf-16be", "utf-16le", "utf-32be", "utf-32le"};
  for (size_t i = 0; i < sizeof own / sizeof own[0]; ++i)
    if (!strcmp(module, own[i])) return PyUnicode_FromString(module);
  static const char* order_of_utf32; /* probed once; the GIL orders the first calls */
  static int probed;
  if (!probed && !strcmp(module, "utf-32")) {
    order_of_utf32 = utf32_order();
    probed = 1;
  }
  /* A probe that found no order is remembered as well, and utf-32 then gets the prefixed name
     below, "qeliconv-utf-32". */
  const char* order = strcmp(module, "utf-32") ? NULL : order_of_utf32;
  if (order) return PyUnicode_FromString(order);
  return PyUnicode_FromFormat("qeliconv-%s", module);
}

/* One converter of each direction is kept open for the codec's calls; a call made while it
 * is in use (from an error handler, or another thread while a handler runs) opens its own. */
typedef struct {
  /* An owned copy of the name. NULL means that __init__ has not run, which encode and decode test
     before anything else. */
  PyObject_HEAD char* module;
  /* The name that UnicodeError objects carry, which may differ from the module's own. */
  PyObject* encoding;
  struct qp_decoder dec;
  struct qp_encoder enc;
  int dec_busy, enc_busy;
  /* Result of qp_twin_of; when it is not zero, the qp_twin_ functions are tried before the
     converters. */
  int twin;
} qp_codec;

static int codec_init(qp_codec* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"module", NULL};
  const char* module;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "s", kwlist, &module)) return -1;
  /* A second run would overwrite the name and the open converters without releasing them. */
  if (self->module) {
    PyErr_SetString(PyExc_TypeError, "Codec is initialised once");
    return -1;
  }
  self->module = PyMem_Malloc(strlen(module) + 1);
  if (!self->module) {
    PyErr_NoMemory();
    return -1;
  }
  strcpy(self->module, module);
  self->twin = qp_twin_of(module);
  self->encoding = qp_exception_encoding(module);
  if (!self->encoding) return -1;
  /* Opening both now reports a module that cannot be used at lookup, not at first use. */
  if (qp_decoder_open(&self->dec, module) || qp_encoder_open(&self->enc, module)) return -1;
  return 0;
}

static void codec_dealloc(qp_codec* self) {
  /* This also runs for an object whose init failed or never ran. tp_alloc zero-fills the object,
     so an unopened decoder has a NULL cd, which its close function skips. */
  qp_decoder_close(&self->dec);
  qp_encoder_close(&self->enc);
  PyMem_Free(self->module);
  Py_XDECREF(self->encoding);
  Py_TYPE(self)->tp_free((PyObject*)self);
}

static PyObject* codec_decode(qp_codec* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"input", "errors", NULL};
  PyObject* input;
  const char* errors = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "O|z:decode", kwlist, &input, &errors)) return NULL;
  if (!self->module) return PyErr_Format(PyExc_TypeError, "Codec is not initialised");
  if (self->twin) {
    /* Three answers are possible: NULL is an exception, None sends the input on to the converter
       below, and anything else is the finished str. */
    PyObject* s = qp_twin_decode(self->twin, input);
    if (!s) return NULL;
    if (s != Py_None) {
      /* The view is taken only for its length in bytes, since len() of a bytes-like object such as
         a memoryview may count wider items. */
      Py_buffer view;
      if (PyObject_GetBuffer(input, &view, PyBUF_SIMPLE)) {
        Py_DECREF(s);
        return NULL;
      }
      Py_ssize_t len = view.len;
      PyBuffer_Release(&view);
      return Py_BuildValue("(Nn)", s, len);
    }
    Py_DECREF(s);
  }
  PyObject* bytes = Py_NewRef(input);
  struct qp_names n = {self->module, PyUnicode_AsUTF8(self->encoding)};
  struct qp_decoder own, *d = &self->dec;
  /* A decoder carries shift state and a pending mark between calls into the library, so a nested
     decode on the same one would mix two texts. The GIL keeps the test and the setting of the flag
     together. */
  if (self->dec_busy) {
    if (qp_decoder_open(&own, self->module)) {
      Py_DECREF(bytes);
      return NULL;
    }
    d = &own;
  } else {
    self->dec_busy = 1;
  }
  Py_ssize_t consumed = 0;
  /* The 1 marks the input as final: a character cut off at the end goes to the error handler
     instead of being left unconsumed, and a converter-based decoder is reset afterwards, ready for
     the next text. */
  PyObject* s = qp_decode(d, &n, bytes, errors, 1, &consumed);
  /* Done before the result is looked at, so that a failed decode also frees the shared decoder for
     later calls. */
  if (d == &own)
    qp_decoder_close(&own);
  else
    self->dec_busy = 0;
  Py_DECREF(bytes);
  if (!s) return NULL;
  /* "N" hands over the reference to s, so it is not released here. */
  return Py_BuildValue("(Nn)", s, consumed);
}

static PyObject* codec_encode(qp_codec* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"input", "errors", NULL};
  PyObject* input;
  const char* errors = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "U|z:encode", kwlist, &input, &errors)) return NULL;
  if (!self->module) return PyErr_Format(PyExc_TypeError, "Codec is not initialised");
  if (self->twin) {
    PyObject* b = qp_twin_encode(self->twin, input);
    if (!b) return NULL;
    /* The length consumed counts the characters of the str, not the bytes produced. */
    if (b != Py_None) return Py_BuildValue("(Nn)", b, PyUnicode_GET_LENGTH(input));
    Py_DECREF(b);
  }
  struct qp_names n = {self->module, PyUnicode_AsUTF8(self->encoding)};
  struct qp_encoder own, *e = &self->enc;
  /* Same arrangement as in codec_decode, with a flag of its own: an encode made from a decode
     error handler can still use the kept encoder. */
  if (self->enc_busy) {
    if (qp_encoder_open(&own, self->module)) return NULL;
    e = &own;
  } else {
    self->enc_busy = 1;
  }
  PyObject* b = qp_encode(e, &n, input, errors, 1);
  if (e == &own)
    qp_encoder_close(&own);
  else
    self->enc_busy = 0;
  if (!b) return NULL;
  return Py_BuildValue("(Nn)", b, PyUnicode_GET_LENGTH(input));
}

static PyObject* codec_get_module(qp_codec* self, void* unused) {
  (void)unused;
  return PyUnicode_FromString(self->module ? self->module : "");
}

static PyMethodDef codec_methods[] = {
    {"encode", (PyCFunction)(void (*)(void))codec_encode, METH_VARARGS | METH_KEYWORDS,
     "encode(input, errors='strict') -> (bytes, length consumed)\n\n"
     "Encodes the whole str as one text."},
    {"decode", (PyCFunction)(void (*)(void))codec_decode, METH_VARARGS | METH_KEYWORDS,
     "decode(input, errors='strict') -> (str, length consumed)\n\n"
     "Decodes the whole bytes-like object as one text."},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef codec_getset[] = {
    {"module", (getter)codec_get_module, NULL, "The qeliconv module's name.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

PyTypeObject qp_codec_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qeliconv._qeliconv.Codec",
    .tp_basicsize = sizeof(qp_codec),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Codec(module)\n\nStateless encode and decode through one qeliconv module.",
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)codec_init,
    .tp_dealloc = (destructor)codec_dealloc,
    .tp_methods = codec_methods,
    .tp_getset = codec_getset,
};

/* Bytes to bytes in one converter; None when anything cannot be converted, so that the
 * caller can go through str with the error handler it was given. */
PyObject* qp_convert(PyObject* data, const char* from, const char* to) {
  Py_buffer in;
  if (PyObject_GetBuffer(data, &in, PyBUF_SIMPLE)) return NULL;
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == (qel_iconv_t)-1) {
    PyBuffer_Release(&in);
    return PyErr_Format(PyExc_LookupError, "qeliconv cannot convert from %s to %s", from, to);
  }
  struct obuf out;
  PyObject* result = NULL;
  /* A first guess at the size: 100 bytes of input start with room for 116, and empty input still
     has 16 for what the flush may write. */
  if (obuf_init(&out, (size_t)in.len + 16) == 0) {
    char* ip = in.buf;
    size_t il = (size_t)in.len;
    int flushing = 0;
    for (;;) {
      /* Worked out afresh on each pass, because growing the buffer may move it. */
      char* op = obuf_end(&out);
      size_t ol = out.cap - out.len;
      /* Two phases share this loop: the input is converted until a call succeeds, then calls with
         no input write what the converter needs to end the text. */
      size_t rc = flushing ? qel_iconv(cd, NULL, NULL, &op, &ol)
                           : qel_iconv_ex(cd, &ip, &il, &op, &ol, QEL_ICONV_END_OF_INPUT, NULL);
      int err = rc == (size_t)-1 ? errno : 0;
      /* Counted before the error is examined, since a call that stops with E2BIG has already
         written valid output. ip and il have advanced too, so the next pass resumes where this one
         stopped. */
      out.len = (size_t)(op - PyBytes_AS_STRING(out.bytes));
      if (err == E2BIG) {
        if (obuf_room(&out, out.cap)) break;
        continue;
      }
      if (err) {
        /* Output made so far is dropped, so the caller has to start again from the first byte. */
        result = Py_NewRef(Py_None);
        break;
      }
      if (flushing) {
        result = obuf_finish(&out);
        break;
      }
      flushing = 1;
    }
  }
  /* Reached on every path after the open, including a failed allocation, where result is still
     NULL. */
  obuf_free(&out);
  qel_iconv_close(cd);
  PyBuffer_Release(&in);
  return result;
}
