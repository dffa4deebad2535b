// SPDX-License-Identifier: MIT
// The three libraries the benchmarks compare behind one face: qel_iconv, glibc's iconv(3) and
// ICU's ucnv_convertEx, each opened by its own names for a pair and converting a whole
// buffer at a time. Header-only: each benchmark is one program.
#ifndef QELICONV_BENCH_PEERS_HPP
#define QELICONV_BENCH_PEERS_HPP

#include <iconv.h>
#include <qeliconv/qeliconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One library behind three calls. `convert` converts the whole input and flushes, returning
// the bytes written or -1 on any error.
struct Peer {
  const char* name;
  void* (*open)(const char* from, const char* to);
  long (*convert)(void* h, const char* in, size_t n, char* out, size_t room);
  void (*close)(void* h);
};

inline void* qel_open(const char* from, const char* to) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  return cd == (qel_iconv_t)-1 ? nullptr : cd;
}
inline long qel_convert(void* h, const char* in, size_t n, char* out, size_t room) {
  auto cd = static_cast<qel_iconv_t>(h);
  char* i = const_cast<char*>(in);
  char* o = out;
  qel_iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (qel_iconv(cd, &i, &n, &o, &room) == size_t(-1) ||
      qel_iconv(cd, nullptr, nullptr, &o, &room) == size_t(-1))
    return -1;
  return o - out;
}
inline void qel_close(void* h) { qel_iconv_close(static_cast<qel_iconv_t>(h)); }

inline void* sys_open(const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  return cd == (iconv_t)-1 ? nullptr : cd;
}
inline long sys_convert(void* h, const char* in, size_t n, char* out, size_t room) {
  auto cd = static_cast<iconv_t>(h);
  char* i = const_cast<char*>(in);
  char* o = out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &i, &n, &o, &room) == size_t(-1) ||
      iconv(cd, nullptr, nullptr, &o, &room) == size_t(-1))
    return -1;
  return o - out;
}
inline void sys_close(void* h) { iconv_close(static_cast<iconv_t>(h)); }

// ICU converts between two converters through a UTF-16 pivot; both stop at bad input, as
// the others do.
struct IcuPair {
  UConverter* from;
  UConverter* to;
};
inline void* icu_open(const char* from, const char* to) {
  UErrorCode e = U_ZERO_ERROR;
  UConverter* f = ucnv_open(from, &e);
  UConverter* t = U_SUCCESS(e) ? ucnv_open(to, &e) : nullptr;
  if (U_SUCCESS(e)) {
    ucnv_setToUCallBack(f, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(t, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  }
  if (U_FAILURE(e)) {
    if (f) ucnv_close(f);
    if (t) ucnv_close(t);
    return nullptr;
  }
  return new IcuPair{f, t};
}
inline long icu_convert(void* h, const char* in, size_t n, char* out, size_t room) {
  auto* p = static_cast<IcuPair*>(h);
  UChar pivot[1024];
  UChar* ps = pivot;
  UChar* pt = pivot;
  char* o = out;
  UErrorCode e = U_ZERO_ERROR;
  ucnv_convertEx(p->to, p->from, &o, out + room, &in, in + n, pivot, &ps, &pt, pivot + 1024, true,
                 true, &e);
  return U_FAILURE(e) ? -1 : o - out;
}
inline void icu_close(void* h) {
  auto* p = static_cast<IcuPair*>(h);
  ucnv_close(p->from);
  ucnv_close(p->to);
  delete p;
}

inline const Peer kPeers[3] = {{"qeliconv", qel_open, qel_convert, qel_close},
                               {"iconv", sys_open, sys_convert, sys_close},
                               {"ICU", icu_open, icu_convert, icu_close}};

}  // namespace bench

#endif
