// SPDX-License-Identifier: MIT
// What a converter writes where it cannot write what it read: a transliteration
// (QEL_ICONV_TRANSLIT), an escape for a character the target lacks or for invalid bytes
// (printf-style formats with one integer), the replacement, '?', or nothing. All of it goes
// through the target's own encode slot, whole or not at all, so that a stateful target (a
// UTF-7 run, an ISO 2022 shift, the UCS-2 mark) stays correct around it.
#ifndef QELICONV_HOST_FALLBACK_HPP
#define QELICONV_HOST_FALLBACK_HPP

#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::host {

using encode_fn = int (*)(ces_instance*, uint32_t, unsigned char**, uint32_t*);

// Standing flags of a converter that no caller passes: an escape format is set.
constexpr unsigned unicode_escape_flag = 1u << 30;
constexpr unsigned byte_escape_flag = 1u << 31;

// The flags under which a character the target lacks, or invalid input, is handled instead
// of stopping the conversion.
constexpr unsigned unmapped_flags =
    QEL_ICONV_SKIP_UNMAPPED | QEL_ICONV_REPLACE | QEL_ICONV_TRANSLIT | unicode_escape_flag;
constexpr unsigned invalid_flags = QEL_ICONV_SKIP_INVALID | QEL_ICONV_REPLACE | byte_escape_flag;

// A printf-style format with exactly one integer conversion (%d %i %u %o %x %X, with the
// flags -+ #0, a width, a precision and the length modifiers l ll j z t), parsed once and
// then formatted here: a caller's format never reaches printf.
struct escape_format {
  std::vector<uint32_t> before, after;  // the text around the conversion, as values
  char conversion = 0;                  // 0: no format set
  bool left = false, zero = false, alternate = false, plus = false, space = false;
  int width = 0, precision = -1;

  // Appends the text for `n`.
  void format(uint32_t n, std::vector<uint32_t>& out) const;
  // Every value the format can write: its text and each digit, sign or padding it may use.
  std::vector<uint32_t> repertoire() const;
};

// Parses `text` (UTF-8). 0, or EINVAL when it is not valid UTF-8, holds no conversion or more
// than one, one that takes no integer or an argument of its own (*), or writes more than 64
// values for one integer.
int parse_escape_format(const char* text, escape_format& out);

struct fallbacks {
  // Written under QEL_ICONV_REPLACE: `replacement` once set (qel_iconv_set_replacement), '?'
  // before, so that a converter needs no allocation of its own.
  std::vector<uint32_t> replacement;
  bool replacement_set = false;
  escape_format unicode, bytes;  // escapes for characters and for invalid bytes
  size_t transliterated = 0;     // characters written as a transliteration
  size_t defaulted = 0;          // characters with none, written as '?'
};

enum class fate {
  written,  // something stands in the output for it (bytes of the output used)
  no_room,  // what stands for it does not fit: nothing written, the state as it was
  dropped,  // consumed, nothing written, counted as skipped
  refused,  // not handled: the conversion stops at it
};
struct fallback_result {
  fate what;
  size_t bytes;
};

// A character `u` the target lacks, under `flags`. In this order: its first transliteration
// the target can write (QEL_ICONV_TRANSLIT), its escape, the replacement (QEL_ICONV_REPLACE),
// dropped (QEL_ICONV_SKIP_UNMAPPED), '?' (QEL_ICONV_TRANSLIT). Counts into `fb` and `st`.
[[gnu::noinline]] fallback_result write_unmapped(fallbacks& fb, ces_instance* to, encode_fn encode,
                                                 uint32_t u, unsigned flags, unsigned char* op,
                                                 size_t room, qel_iconv_status* st);

// Invalid input `bytes[0..n)`: the escape of each byte, the replacement, or dropped.
[[gnu::noinline]] fallback_result write_invalid(fallbacks& fb, ces_instance* to, encode_fn encode,
                                                const unsigned char* bytes, size_t n,
                                                unsigned flags, unsigned char* op, size_t room,
                                                qel_iconv_status* st);

// Whether the target can write all of `ucs` (a trial write into scratch room, undone).
bool target_writes(ces_instance* to, encode_fn encode, const std::vector<uint32_t>& ucs);

}  // namespace qel::host

#endif
