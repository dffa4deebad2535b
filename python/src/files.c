/* SPDX-License-Identifier: MIT */
/* qeliconv._files: one file converted into another by the library's streaming loop, as the
 * qeliconv command converts it, with constant memory and without the GIL, for the bulk
 * conversion of trees (qeliconv/tree.py). The messages are made in Python from what a
 * conversion answers here. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <qeliconv/qeliconv.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* As the command: input read 64 KB at a time into twice that, output written once it holds
 * three times that. */
enum { CHUNK = 64 * 1024, IN_SIZE = 2 * CHUNK, OUT_SIZE = 4 * CHUNK };

/* How a conversion ended (the first item of convert()'s answer). */
enum { DONE, STOPPED, INCOMPLETE, READ_FAILED, CHANGED, WRITE_FAILED, HASH_FAILED };

typedef struct {
  PyObject_HEAD qel_iconv_t cd;
  char* buffers; /* the input's and the output's, kept for every file */
  int busy;
} converter;

static int converter_init(converter* self, PyObject* args, PyObject* kw) {
  static char* kwlist[] = {"to", "from_", NULL};
  const char *to, *from;
  if (!PyArg_ParseTupleAndKeywords(args, kw, "ss", kwlist, &to, &from)) return -1;
  if (self->cd) {
    PyErr_SetString(PyExc_TypeError, "Converter is initialised once");
    return -1;
  }
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == (qel_iconv_t)-1) {
    /* Which name is bad, as the command finds it, and why where a module file exists. */
    qel_iconv_t probe = qel_iconv_open(from, from);
    const char* bad = probe == (qel_iconv_t)-1 ? from : to;
    if (probe != (qel_iconv_t)-1) qel_iconv_close(probe);
    struct qel_ces* ces = NULL;
    const char* why = NULL;
    if (qel_iconv_ces_open(bad, &ces) == 0)
      qel_iconv_ces_close(ces);
    else
      why = qel_iconv_open_reason();
    PyObject* e = Py_BuildValue("(sz)", bad, why);
    if (e) PyErr_SetObject(PyExc_LookupError, e);
    Py_XDECREF(e);
    return -1;
  }
  self->buffers = PyMem_RawMalloc(IN_SIZE + OUT_SIZE);
  if (!self->buffers) {
    qel_iconv_close(cd);
    PyErr_NoMemory();
    return -1;
  }
  self->cd = cd;
  return 0;
}

static void converter_dealloc(converter* self) {
  if (self->cd) qel_iconv_close(self->cd);
  PyMem_RawFree(self->buffers);
  Py_TYPE(self)->tp_free((PyObject*)self);
}

static int usable(converter* self) {
  if (!self->cd) {
    PyErr_SetString(PyExc_TypeError, "Converter is not initialised");
    return 0;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError, "Converter is in use by another thread");
    return 0;
  }
  return 1;
}

/* set_replacement(values) -> 0, EINVAL or EILSEQ, as qel_iconv_set_replacement. */
static PyObject* converter_set_replacement(converter* self, PyObject* arg) {
  if (!usable(self)) return NULL;
  PyObject* seq = PySequence_Fast(arg, "set_replacement takes a sequence of code points");
  if (!seq) return NULL;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  uint32_t values[65];
  int err = EINVAL;
  if (n <= 64) {
    for (Py_ssize_t i = 0; i < n; ++i) {
      unsigned long v = PyLong_AsUnsignedLong(PySequence_Fast_GET_ITEM(seq, i));
      if (v == (unsigned long)-1 && PyErr_Occurred()) {
        Py_DECREF(seq);
        return NULL;
      }
      values[i] = v > 0xFFFFFFFFul ? 0xFFFFFFFFu : (uint32_t)v;
    }
    err = qel_iconv_set_replacement(self->cd, values, (size_t)n);
  }
  Py_DECREF(seq);
  return PyLong_FromLong(err);
}

/* set_options(bits) -> 0 or EINVAL. */
static PyObject* converter_set_options(converter* self, PyObject* arg) {
  if (!usable(self)) return NULL;
  unsigned long bits = PyLong_AsUnsignedLong(arg);
  if (bits == (unsigned long)-1 && PyErr_Occurred()) return NULL;
  return PyLong_FromLong(qel_iconv_set_options(self->cd, (unsigned)bits));
}

/* set_escape(which, format) -> 0, EINVAL or EILSEQ; which 0 for --unicode-subst, 1 for
 * --byte-subst. */
static PyObject* converter_set_escape(converter* self, PyObject* args) {
  int which;
  const char* format;
  if (!PyArg_ParseTuple(args, "iz:set_escape", &which, &format) || !usable(self)) return NULL;
  int err = which ? qel_iconv_set_byte_subst(self->cd, format)
                  : qel_iconv_set_unicode_subst(self->cd, format);
  return PyLong_FromLong(err);
}

struct run {
  qel_iconv_t cd;
  int in_fd, out_fd;
  unsigned flags;
  PyObject* hasher; /* its update() is given every byte read; None for none */
  char *in, *out;
  size_t have, used;
  unsigned long long read_total, pos, written, expected;
  int eof, write_failed, write_errno, read_errno, hash_failed;
  struct qel_iconv_status status;
};

/* Writes out[0..used). Called without the GIL. */
static void drain(struct run* r) {
  const char* p = r->out;
  size_t n = r->used;
  while (n && !r->write_failed) {
    ssize_t w = write(r->out_fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      r->write_failed = 1;
      r->write_errno = errno;
      break;
    }
    p += w;
    n -= (size_t)w;
    r->written += (unsigned long long)w;
  }
  r->used = 0;
}

/* Closes the target's open state into the output, as the command ends every input. */
static void finish(struct run* r) {
  for (;;) {
    char* o = r->out + r->used;
    size_t oleft = OUT_SIZE - r->used;
    size_t rc = qel_iconv(r->cd, NULL, NULL, &o, &oleft);
    r->used = OUT_SIZE - oleft;
    if (rc != (size_t)-1 || errno != E2BIG) break;
    drain(r);
  }
  drain(r);
}

/* Hands the bytes just read to the hasher; takes the GIL for it. */
static void hash(struct run* r, const char* p, size_t n, PyThreadState** ts) {
  if (r->hasher == Py_None || r->hash_failed || !n) return;
  PyEval_RestoreThread(*ts);
  PyObject* view = PyMemoryView_FromMemory((char*)p, (Py_ssize_t)n, PyBUF_READ);
  PyObject* res = view ? PyObject_CallMethod(r->hasher, "update", "O", view) : NULL;
  if (view) {
    /* Released at once, so that no one keeps a view of memory that is reused. */
    PyObject* rel = PyObject_CallMethod(view, "release", NULL);
    Py_XDECREF(rel);
    Py_DECREF(view);
  }
  if (!res) r->hash_failed = 1; /* the exception stays set for the caller */
  Py_XDECREF(res);
  *ts = PyEval_SaveThread();
}

/* The command's input::fill: reads while the buffer is less than half full, or once when
 * `more` (its bytes end inside a character). 0, or READ_FAILED / CHANGED. */
static int fill(struct run* r, int more, PyThreadState** ts) {
  for (int first = 1; !r->eof && (r->have < CHUNK || (more && first && r->have < IN_SIZE));
       first = 0) {
    ssize_t n = read(r->in_fd, r->in + r->have, IN_SIZE - r->have);
    if (n < 0) {
      if (errno == EINTR) continue;
      r->read_errno = errno;
      return READ_FAILED;
    }
    if (n == 0) r->eof = 1;
    hash(r, r->in + r->have, (size_t)n, ts);
    r->have += (size_t)n;
    r->read_total += (unsigned long long)n;
  }
  struct stat st;
  if (r->eof && r->read_total < r->expected && fstat(r->in_fd, &st) == 0 &&
      (unsigned long long)st.st_size < r->expected)
    return CHANGED;
  return 0;
}

/* The command's conversion loop over one input. */
static int convert_all(struct run* r, PyThreadState** ts) {
  for (int more = 0;;) {
    int bad = fill(r, more, ts);
    if (r->hash_failed) return HASH_FAILED;
    if (bad) {
      finish(r);
      return bad;
    }
    char* ip = r->in;
    size_t ileft = r->have;
    char* op = r->out + r->used;
    size_t oleft = OUT_SIZE - r->used;
    unsigned end = r->eof ? QEL_ICONV_END_OF_INPUT : 0;
    size_t rc = qel_iconv_ex(r->cd, &ip, &ileft, &op, &oleft, r->flags | end, &r->status);
    int err = rc == (size_t)-1 ? errno : 0;
    r->used = OUT_SIZE - oleft;
    size_t consumed = r->have - ileft;
    memmove(r->in, r->in + consumed, ileft);
    r->have = ileft;
    r->pos += consumed;
    if (err == E2BIG || r->used > 3 * CHUNK) drain(r);
    if (r->write_failed) return WRITE_FAILED;
    if (err == EILSEQ) {
      drain(r);
      finish(r);
      return STOPPED;
    }
    if (err == EINVAL && (r->eof || (consumed == 0 && r->have == IN_SIZE))) {
      finish(r);
      return INCOMPLETE;
    }
    if (r->eof && r->have == 0) break;
    more = err == EINVAL;
  }
  finish(r);
  return r->write_failed ? WRITE_FAILED : DONE;
}

/* convert(in_fd, out_fd, flags, hasher) -> (outcome, bytes_in, bytes_out, dropped, replaced,
 * ucs, position, errno): the whole of in_fd converted into out_fd from the converter's
 * start. bytes_in counts what was read, position what was converted (where it stopped). */
static PyObject* converter_convert(converter* self, PyObject* args) {
  int in_fd, out_fd;
  unsigned int flags;
  PyObject* hasher;
  if (!PyArg_ParseTuple(args, "iiIO:convert", &in_fd, &out_fd, &flags, &hasher) || !usable(self))
    return NULL;
  struct run run = {0}, *r = &run;
  r->in = self->buffers;
  r->out = self->buffers + IN_SIZE;
  r->cd = self->cd;
  r->in_fd = in_fd;
  r->out_fd = out_fd;
  r->flags = flags;
  r->hasher = hasher;
  r->status.ucs = QEL_UCS_BAD_CHAR;
  self->busy = 1;
  PyThreadState* ts = PyEval_SaveThread();
  struct stat st;
  if (fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    r->expected = (unsigned long long)st.st_size;
  struct qel_iconv_counts before = {0, 0}, after = {0, 0};
  qel_iconv_get_counts(r->cd, &before, sizeof before);
  qel_iconv(r->cd, NULL, NULL, NULL, NULL); /* a text of its own, whatever came before */
  int outcome = convert_all(r, &ts);
  qel_iconv_get_counts(r->cd, &after, sizeof after);
  PyEval_RestoreThread(ts);
  self->busy = 0;
  PyObject* answer = NULL;
  if (outcome != HASH_FAILED) {
    /* The characters written as '?' for want of a transliteration count as replaced in the
     * status; the command leaves them out of its "replaced", and so does this. */
    size_t replaced = r->status.replaced - (after.defaulted - before.defaulted);
    int err = outcome == READ_FAILED ? r->read_errno : r->write_errno;
    answer = Py_BuildValue("(iKKnnkKi)", outcome, r->read_total, r->written,
                           (Py_ssize_t)r->status.skipped, (Py_ssize_t)replaced,
                           (unsigned long)r->status.ucs, r->pos, err);
  }
  return answer;
}

static PyMethodDef converter_methods[] = {
    {"set_replacement", (PyCFunction)converter_set_replacement, METH_O,
     "set_replacement(code points) -> 0, or the errno value of qel_iconv_set_replacement."},
    {"set_options", (PyCFunction)converter_set_options, METH_O,
     "set_options(bits) -> 0, or the errno value of qel_iconv_set_options."},
    {"set_escape", (PyCFunction)converter_set_escape, METH_VARARGS,
     "set_escape(0 for --unicode-subst or 1 for --byte-subst, format) -> 0 or an errno value."},
    {"convert", (PyCFunction)converter_convert, METH_VARARGS,
     "convert(in_fd, out_fd, flags, hasher) -> (outcome, bytes_in, bytes_out, dropped, "
     "replaced, ucs, position, errno)."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject converter_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qeliconv._files.Converter",
    .tp_basicsize = sizeof(converter),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc =
        "Converter(to, from_): a library converter for whole files, one thread at a time; "
        "LookupError((bad name, reason or None)) when a name opens nothing.",
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)converter_init,
    .tp_dealloc = (destructor)converter_dealloc,
    .tp_methods = converter_methods,
};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "qeliconv._files",
    .m_doc = "Whole files converted by libqeliconv's streaming loop, as the qeliconv command does.",
    .m_size = -1,
};

PyMODINIT_FUNC PyInit__files(void) {
  if (PyType_Ready(&converter_type)) return NULL;
  PyObject* m = PyModule_Create(&module_def);
  if (!m) return NULL;
  static const struct {
    const char* name;
    long value;
  } constants[] = {
      {"DONE", DONE},
      {"STOPPED", STOPPED},
      {"INCOMPLETE", INCOMPLETE},
      {"READ_FAILED", READ_FAILED},
      {"CHANGED", CHANGED},
      {"WRITE_FAILED", WRITE_FAILED},
      {"SKIP", QEL_ICONV_SKIP_INVALID | QEL_ICONV_SKIP_UNMAPPED},
      {"REPLACE", QEL_ICONV_REPLACE},
      {"UCS_BAD_CHAR", QEL_UCS_BAD_CHAR},
      {"OPT_SWAP_LFNL", QEL_ICONV_OPT_SWAP_LFNL},
      {"OPT_TRANSLIT", QEL_ICONV_OPT_TRANSLIT},
      {"OPT_REMOVE_SIGNATURE", QEL_ICONV_OPT_REMOVE_SIGNATURE},
      {"OPT_ADD_SIGNATURE", QEL_ICONV_OPT_ADD_SIGNATURE},
  };
  for (size_t i = 0; i < sizeof constants / sizeof constants[0]; ++i)
    if (PyModule_AddIntConstant(m, constants[i].name, constants[i].value)) goto fail;
  if (PyModule_AddObjectRef(m, "Converter", (PyObject*)&converter_type)) goto fail;
  return m;
fail:
  Py_DECREF(m);
  return NULL;
}
