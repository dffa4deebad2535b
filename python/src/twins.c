/* SPDX-License-Identifier: MIT */
/* The Unicode forms, ASCII and ISO 8859-1 read and write exactly as Python's own codecs of
 * the same name on every input that converts, except that the library refuses U+FFFE and
 * U+FFFF. Python's are near memcpy speed, so a whole-text call tries Python's codec first;
 * any input with an error or with those two characters goes through the library, which
 * gives its own positions and handling. */
#include <string.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QP_X86 1
#endif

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

/* Whether n units at p hold U+FFFE or U+FFFF: (u | 1) == 0xFFFF, many at a time. The scan
 * is a pass over the whole text, so it takes the widest vectors the CPU has. */
#ifdef QP_X86
__attribute__((target("avx2"))) static Py_ssize_t ucs2_clean_avx2(const Py_UCS2* p, Py_ssize_t n) {
  const __m256i one = _mm256_set1_epi16(1), top = _mm256_set1_epi16(-1);
  Py_ssize_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i hit = _mm256_setzero_si256();
    for (int k = 0; k < 64; k += 16) {
      __m256i v = _mm256_loadu_si256((const __m256i*)(p + i + k));
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi16(_mm256_or_si256(v, one), top));
    }
    if (!_mm256_testz_si256(hit, hit)) return i;
  }
  return i;
}

__attribute__((target("avx2"))) static Py_ssize_t ucs4_clean_avx2(const Py_UCS4* p, Py_ssize_t n) {
  const __m256i one = _mm256_set1_epi32(1), top = _mm256_set1_epi32(0xFFFF);
  Py_ssize_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i hit = _mm256_setzero_si256();
    for (int k = 0; k < 32; k += 8) {
      __m256i v = _mm256_loadu_si256((const __m256i*)(p + i + k));
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(_mm256_or_si256(v, one), top));
    }
    if (!_mm256_testz_si256(hit, hit)) return i;
  }
  return i;
}

static Py_ssize_t ucs2_clean_sse2(const Py_UCS2* p, Py_ssize_t n) {
  const __m128i one = _mm_set1_epi16(1), top = _mm_set1_epi16(-1);
  Py_ssize_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m128i hit = _mm_setzero_si128();
    for (int k = 0; k < 32; k += 8) {
      __m128i v = _mm_loadu_si128((const __m128i*)(p + i + k));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_or_si128(v, one), top));
    }
    if (_mm_movemask_epi8(hit)) return i;
  }
  return i;
}
#endif

/* How many leading units are surely free of both: a vector block with a hit stops the count
 * at its start, and the plain loop decides. */
static Py_ssize_t ucs2_clean(const Py_UCS2* p, Py_ssize_t n) {
#ifdef QP_X86
  return __builtin_cpu_supports("avx2") ? ucs2_clean_avx2(p, n) : ucs2_clean_sse2(p, n);
#else
  (void)p;
  (void)n;
  return 0;
#endif
}

static Py_ssize_t ucs4_clean(const Py_UCS4* p, Py_ssize_t n) {
#ifdef QP_X86
  return __builtin_cpu_supports("avx2") ? ucs4_clean_avx2(p, n) : 0;
#else
  (void)p;
  (void)n;
  return 0;
#endif
}

static int ucs2_nonchar(const Py_UCS2* p, Py_ssize_t n) {
  for (Py_ssize_t i = ucs2_clean(p, n); i < n; ++i)
    if ((p[i] | 1) == 0xFFFF) return 1;
  return 0;
}

static int ucs4_nonchar(const Py_UCS4* p, Py_ssize_t n) {
  for (Py_ssize_t i = ucs4_clean(p, n); i < n; ++i)
    if ((p[i] | 1) == 0xFFFF) return 1;
  return 0;
}

/* Whether the str holds U+FFFE or U+FFFF. */
static int has_nonchar(PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
      return 0;
    case PyUnicode_2BYTE_KIND:
      return ucs2_nonchar(PyUnicode_2BYTE_DATA(s), n);
    default:
      return ucs4_nonchar(PyUnicode_4BYTE_DATA(s), n);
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
