// SPDX-License-Identifier: MIT
// qel_iconv's public face: the handle, open and close, qel_iconv_ex, the options, the flush
// and the decoder's state. The loop is loop.hpp's, picked for the pair by paths.cpp.
#include "converter.hpp"

#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "code_names.hpp"
#include "fallback.hpp"
#include "instance.hpp"
#include "internal.hpp"
#include "line_ends.hpp"
#include "loop.hpp"
#include "signature.hpp"
#include "state_seal.hpp"

using namespace qel::host;

namespace {

static_assert(max_snapshot + state_seal_size == QEL_ICONV_STATE_MAX,
              "qel_iconv_get_state's promise");

constexpr unsigned signature_bits = QEL_ICONV_OPT_REMOVE_SIGNATURE | QEL_ICONV_OPT_ADD_SIGNATURE;

size_t fail(int err) {
  errno = err;
  return size_t(-1);
}

// The bytes of an incomplete character at the very end of the input that form its error.
// All of them, but for ISO-2022-JP: an escape sequence cut short there is the ESC alone, and
// the byte after it is read again, as the Standard's decoder puts it back.
size_t incomplete_error_length(const qel_iconv_converter* cd, const unsigned char* p, size_t n) {
  return cd->decode == qel_iconv_iso2022jp_convert_to_ucs && p[0] == 0x1B ? 1 : n;
}

// At the end of all the input, an incomplete character is a bad sequence like any other:
// dropped under the skip flags, replaced under QEL_ICONV_REPLACE, its bytes escaped under a
// byte format, and the bytes after its error, if any, converted on. 0, EILSEQ when none of
// them takes it, or E2BIG (nothing consumed) when what stands for it does not fit.
int end_incomplete(qel_iconv_t cd, io& s, unsigned flags, qel_iconv_status* st) {
  for (;;) {
    const size_t bad = incomplete_error_length(cd, s.ip, s.ileft);
    fallback_result c =
        write_invalid(cd->fb, cd->to, cd->encode, s.ip, bad, flags, s.op, s.oleft, st);
    if (c.what == fate::no_room) return E2BIG;
    if (c.what == fate::refused) return EINVAL;
    s.op += c.bytes;
    s.oleft -= c.bytes;
    s.ip += bad;
    s.ileft -= bad;
    if (s.ileft == 0) return 0;
    const int err = cd->run(cd, s, flags, st, SIZE_MAX);
    if (err != EINVAL) return err;  // EINVAL: the rest ends incomplete in turn
  }
}

// At the end of a text, what the source still holds: a decoder that said so at open
// (qel_iconv_ces_holds_values: the combining engine, which keeps a base the input ended after
// until it sees whether a mark follows; tscii) gives it out when asked with a null input.
// Written as any character (the fallbacks under `flags`); 0, or E2BIG or EILSEQ with the value
// still held.
int give_out_held(qel_iconv_t cd, io& s, unsigned flags, qel_iconv_status* st) {
  if (!info_of(cd->from)->holds_values) return 0;
  unsigned char saved[max_snapshot];
  for (;;) {
    if (cd->snapshot_size) std::memcpy(saved, cd->from->state, cd->snapshot_size);
    const unsigned char* p = nullptr;
    uint32_t none = 0;
    const uint32_t u = cd->decode(cd->from, &p, &none);
    if (u == UCS_NO_CHAR) return 0;
    unsigned char* o = s.op;
    uint32_t room = clamp(s.oleft), before = room;
    int r = cd->encode(cd->to, u, &o, &room);
    size_t wrote = before - room;
    if (r == -1 && (flags & unmapped_flags)) {
      fallback_result c = write_unmapped(cd->fb, cd->to, cd->encode, u, flags, s.op, s.oleft, st);
      r = c.what == fate::written || c.what == fate::dropped ? 1 : c.what == fate::no_room ? 0 : -1;
      wrote = c.bytes;
    }
    if (r == 1) {
      s.op += wrote;
      s.oleft -= wrote;
      continue;
    }
    if (cd->snapshot_size) std::memcpy(cd->from->state, saved, cd->snapshot_size);
    if (r == -1 && st) st->ucs = u;
    return r == 0 ? E2BIG : EILSEQ;
  }
}

void reset_both(qel_iconv_t cd) {
  ops_of(cd->from)->reset(cd->from);
  ops_of(cd->to)->reset(cd->to);
  cd->at_text_start = true;
}

size_t flush(qel_iconv_t cd, char** out, size_t* outleft, unsigned flags,
             qel_iconv_status* status) {
  if (out && *out && outleft) {
    io s{nullptr, 0, reinterpret_cast<unsigned char*>(*out), *outleft};
    if (int err = give_out_held(cd, s, flags, status)) {
      *out = reinterpret_cast<char*>(s.op);
      *outleft = s.oleft;
      return fail(err);
    }
    uint32_t room = clamp(s.oleft), before = room;
    if (cd->encode(cd->to, UCS_NO_CHAR, &s.op, &room) == 0) {
      *out = reinterpret_cast<char*>(s.op);
      *outleft = s.oleft;
      return fail(E2BIG);
    }
    *out = reinterpret_cast<char*>(s.op);
    *outleft = s.oleft - (before - room);
  }
  reset_both(cd);
  return 0;
}

}  // namespace

extern "C" {

QEL_API qel_iconv_t qel_iconv_open(const char* tocode, const char* fromcode) {
  code_name to_name, from_name;
  unsigned flags = 0, from_flags = 0;  // a suffix on the source means nothing, as for iconv
  if (!parse_code(tocode, to_name, flags) || !parse_code(fromcode, from_name, from_flags)) {
    errno = EINVAL;
    return reinterpret_cast<qel_iconv_t>(-1);
  }
  auto* cd = new qel_iconv_converter;
  cd->flags = flags;
  int err = open_instance_in(from_name.name, &cd->from_block);
  if (!err) {
    cd->from = &cd->from_block.ces;
    err = open_instance_in(to_name.name, &cd->to_block);
  }
  if (err) {
    if (cd->from) close_instance_in(&cd->from_block);
    delete cd;
    errno = EINVAL;  // iconv_open's answer for a pair it cannot convert
    return reinterpret_cast<qel_iconv_t>(-1);
  }
  cd->to = &cd->to_block.ces;
  cd->decode = ops_of(cd->from)->decode;
  cd->encode = ops_of(cd->to)->encode;
  size_t size = info_of(cd->from)->state_size;
  cd->snapshot_size = cd->from->state && size <= max_snapshot ? size : 0;
  pick_run(cd);
  return cd;
}

QEL_API int qel_iconv_close(qel_iconv_t cd) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) {
    errno = EBADF;
    return -1;
  }
  int a = close_instance_in(&cd->from_block);
  int b = close_instance_in(&cd->to_block);
  delete cd;
  return a || b ? -1 : 0;
}

QEL_API size_t qel_iconv_ex(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft,
                            unsigned flags, qel_iconv_status* status) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return fail(EBADF);
  if (status) status->ucs = UCS_BAD_CHAR;
  if (!in || !*in || !inleft) return flush(cd, out, outleft, flags | cd->flags, status);
  if (!out || !*out || !outleft) return fail(E2BIG);
  io s{reinterpret_cast<const unsigned char*>(*in), *inleft, reinterpret_cast<unsigned char*>(*out),
       *outleft};
  flags |= cd->flags;
  size_t lossy = cd->fb.transliterated + cd->fb.defaulted;
  int err = cd->at_text_start && cd->signature_options ? start_text(cd, s) : 0;
  if (!err) err = cd->run(cd, s, flags, status, SIZE_MAX);
  if (err == EINVAL && (flags & QEL_ICONV_END_OF_INPUT) && (flags & invalid_flags))
    err = end_incomplete(cd, s, flags, status);
  if (!err && s.ileft == 0 && (flags & QEL_ICONV_END_OF_INPUT))
    err = give_out_held(cd, s, flags, status);
  *in = reinterpret_cast<char*>(const_cast<unsigned char*>(s.ip));
  *inleft = s.ileft;
  *out = reinterpret_cast<char*>(s.op);
  *outleft = s.oleft;
  // As iconv(3): the number of characters written irreversibly, here transliterated.
  return err ? fail(err) : cd->fb.transliterated + cd->fb.defaulted - lossy;
}

QEL_API int qel_iconv_set_replacement(qel_iconv_t cd, const uint32_t* ucs, size_t n) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) || n > 64 || (n && !ucs)) return EINVAL;
  for (size_t i = 0; i < n; ++i)
    if (ucs[i] > 0x10FFFF || (ucs[i] >= 0xD800 && ucs[i] < 0xE000) || ucs[i] == 0xFFFE ||
        ucs[i] == 0xFFFF)
      return EINVAL;
  cd->fb.replacement.assign(ucs, ucs + n);
  cd->fb.replacement_set = true;
  return target_writes(cd->to, cd->encode, cd->fb.replacement) ? 0 : EILSEQ;
}

namespace {

int set_escape(qel_iconv_t cd, const char* format, escape_format qel::host::fallbacks::*which,
               unsigned flag) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return EINVAL;
  if (!format) {
    cd->fb.*which = escape_format{};
    cd->flags &= ~flag;
    return 0;
  }
  escape_format f;
  if (int err = parse_escape_format(format, f)) return err;
  if (!target_writes(cd->to, cd->encode, f.repertoire())) return EILSEQ;
  cd->fb.*which = std::move(f);
  cd->flags |= flag;
  return 0;
}

}  // namespace

QEL_API int qel_iconv_set_unicode_subst(qel_iconv_t cd, const char* format) {
  return set_escape(cd, format, &fallbacks::unicode, unicode_escape_flag);
}

QEL_API int qel_iconv_set_byte_subst(qel_iconv_t cd, const char* format) {
  return set_escape(cd, format, &fallbacks::bytes, byte_escape_flag);
}

QEL_API int qel_iconv_get_counts(qel_iconv_t cd, struct qel_iconv_counts* counts, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) || !counts) return EINVAL;
  qel_iconv_counts all{cd->fb.transliterated, cd->fb.defaulted};
  std::memcpy(counts, &all, std::min(size, sizeof all));
  return 0;
}

QEL_API int qel_iconv_set_options(qel_iconv_t cd, unsigned options) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1) ||
      (options & ~(QEL_ICONV_OPT_SWAP_LFNL | QEL_ICONV_OPT_TRANSLIT | signature_bits)))
    return EINVAL;
  cd->signature_options = options & signature_bits;
  cd->flags = (cd->flags & ~QEL_ICONV_TRANSLIT) |
              (options & QEL_ICONV_OPT_TRANSLIT ? QEL_ICONV_TRANSLIT : 0);
  cd->swap_options = options & QEL_ICONV_OPT_SWAP_LFNL;
  set_line_end_swap(cd, options & QEL_ICONV_OPT_SWAP_LFNL);
  return 0;
}

QEL_API unsigned qel_iconv_get_options(qel_iconv_t cd) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return 0;
  return cd->swap_options | cd->signature_options |
         (cd->flags & QEL_ICONV_TRANSLIT ? QEL_ICONV_OPT_TRANSLIT : 0);
}

QEL_API size_t qel_iconv(qel_iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft) {
  return qel_iconv_ex(cd, in, inleft, out, outleft, 0, nullptr);
}

// The snapshot block the loop restores is exactly the state a source carries between calls.
QEL_API size_t qel_iconv_get_state(qel_iconv_t cd, void* buf, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return fail(EBADF);
  const size_t n = cd->snapshot_size;
  if (n == 0) return 0;
  if (n + state_seal_size > size || !buf) return fail(E2BIG);
  const uint64_t seal = state_seal(entry_of(cd->from->module)->key, cd->from->state, n);
  std::memcpy(buf, cd->from->state, n);
  std::memcpy(static_cast<unsigned char*>(buf) + n, &seal, state_seal_size);
  return n + state_seal_size;
}

QEL_API int qel_iconv_set_state(qel_iconv_t cd, const void* buf, size_t size) {
  if (!cd || cd == reinterpret_cast<qel_iconv_t>(-1)) return EINVAL;
  const size_t n = cd->snapshot_size;
  if (size == 0 && n == 0) return 0;
  if (size != n + state_seal_size || n == 0 || !buf) return EINVAL;
  uint64_t seal;
  std::memcpy(&seal, static_cast<const unsigned char*>(buf) + n, state_seal_size);
  if (seal != state_seal(entry_of(cd->from->module)->key, buf, n)) return EINVAL;
  std::memcpy(cd->from->state, buf, n);
  return 0;
}

}  // extern "C"
