// qel_iconv: two scheme instances chained through UCS, one character at a time.
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "instance.hpp"
#include "internal.hpp"

using namespace qel::host;

struct qel_iconv_converter {
  ces_instance* from = nullptr;  // decodes the input
  ces_instance* to = nullptr;    // encodes the output
  uint32_t (*decode)(ces_instance*, const unsigned char**, uint32_t*) = nullptr;
  int (*encode)(ces_instance*, uint32_t, unsigned char**, uint32_t*) = nullptr;
  size_t snapshot_size = 0;  // decoder state restored when a decoded character is not written
};

namespace {

constexpr size_t max_snapshot = 64;
constexpr uint32_t max_chunk = 0x7FFFFFFF;

size_t fail(int err) {
  errno = err;
  return size_t(-1);
}

void reset_both(qel_iconv_t cd) {
  ops_of(cd->from)->reset(cd->from);
  ops_of(cd->to)->reset(cd->to);
}

size_t flush(qel_iconv_t cd, char** out, size_t* outleft) {
  if (out && *out && outleft) {
    auto* o = reinterpret_cast<unsigned char*>(*out);
    uint32_t room = *outleft > max_chunk ? max_chunk : uint32_t(*outleft);
    uint32_t before = room;
    if (cd->encode(cd->to, UCS_NO_CHAR, &o, &room) == 0) return fail(E2BIG);
    *out = reinterpret_cast<char*>(o);
    *outleft -= before - room;
  }
  reset_both(cd);
  return 0;
}

}  // namespace

extern "C" {

QEL_API qel_iconv_t qel_iconv_open(const char* tocode, const char* fromcode) {
  auto* cd = new qel_iconv_converter;
  int err = open_instance(fromcode, &cd->from);
  if (!err) err = open_instance(tocode, &cd->to);
  if (err) {
    if (cd->from) close_instance(cd->from);
    delete cd;
    errno = EINVAL;  // iconv_open's answer for a pair it cannot convert
    return reinterpret_cast<qel_iconv_t>(-1);
  }
  cd->decode = ops_of(cd->from)->decode;
  cd->encode = ops_of(cd->to)->encode;
  size_t size = info_of(cd->from)->state_size;
  cd->snapshot_size = cd->from->state && size <= max_snapshot ? size : 0;
  return cd;
}

QEL_API int qel_iconv_close(qel_iconv_t cd) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) {
    errno = EBADF;
    return -1;
  }
  int a = close_instance(cd->from);
  int b = close_instance(cd->to);
  delete cd;
  return a || b ? -1 : 0;
}

QEL_API size_t qel_iconv_ex(qel_iconv_t cd, char** in, size_t* inleft, char** out,
                            size_t* outleft, unsigned flags, qel_iconv_status* status) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return fail(EBADF);
  if (status) status->ucs = UCS_BAD_CHAR;
  if (!in || !*in || !inleft) return flush(cd, out, outleft);
  if (!out || !*out || !outleft) return fail(E2BIG);

  auto* ip = reinterpret_cast<const unsigned char*>(*in);
  auto* op = reinterpret_cast<unsigned char*>(*out);
  size_t ileft = *inleft, oleft = *outleft;
  unsigned char saved[max_snapshot];
  size_t result = 0;
  int err = 0;

  while (ileft > 0) {
    if (cd->snapshot_size) std::memcpy(saved, cd->from->state, cd->snapshot_size);
    const unsigned char* p = ip;
    uint32_t avail = ileft > max_chunk ? max_chunk : uint32_t(ileft);
    uint32_t left = avail;
    uint32_t u = cd->decode(cd->from, &p, &left);
    if (u == UCS_NO_CHAR) {
      err = EINVAL;
      break;
    }
    size_t used = avail - left;
    if (u == UCS_BAD_CHAR) {
      if ((flags & QEL_ICONV_SKIP_INVALID) && used > 0) {
        ip = p;
        ileft -= used;
        if (status) ++status->skipped;
        continue;
      }
      if (cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
      err = EILSEQ;
      break;
    }
    uint32_t room = oleft > max_chunk ? max_chunk : uint32_t(oleft);
    uint32_t before = room;
    int r = cd->encode(cd->to, u, &op, &room);
    if (r == 1) {
      oleft -= before - room;
      ip = p;
      ileft -= used;
      continue;
    }
    if (r == -1 && (flags & QEL_ICONV_SKIP_UNMAPPED)) {
      ip = p;
      ileft -= used;
      if (status) ++status->skipped;
      continue;
    }
    if (cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
    if (r == -1 && status) status->ucs = u;
    err = r == 0 ? E2BIG : EILSEQ;
    break;
  }

  *in = reinterpret_cast<char*>(const_cast<unsigned char*>(ip));
  *inleft = ileft;
  *out = reinterpret_cast<char*>(op);
  *outleft = oleft;
  return err ? fail(err) : result;
}

QEL_API size_t qel_iconv(qel_iconv_t cd, char** in, size_t* inleft, char** out,
                         size_t* outleft) {
  return qel_iconv_ex(cd, in, inleft, out, outleft, 0, nullptr);
}

}  // extern "C"
