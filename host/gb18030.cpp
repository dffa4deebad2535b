// SPDX-License-Identifier: MIT
// The gb18030 engine: the WHATWG Encoding Standard's gb18030 decoder (for gb18030 and gbk)
// and its encoder with and without the four-byte codes. The one- and two-byte codes are the
// lead/trail engine's, over the gb18030_scheme record's `two_byte` (the Standard's
// side table of private-use values there is its aliases); the four-byte codes are read and
// written here, from the record's runs.
//
// Where the Standard takes back bytes after an error ("restore"), the bad character here is
// only what it did not take back: a cut four-byte code leaves all but its first byte to be
// read again. The four-byte codes the Standard reads as U+FFFE and U+FFFF (0x84 0x31 0xA4
// 0x38 and 0x84 0x31 0xA4 0x39) are invalid input here: this library reserves those two
// values, for "bad" and "no character".
#include <qeliconv/gb18030.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <cerrno>
#include <cstdint>

#include "engine.hpp"
#include "leadtrail_engine.hpp"

namespace {

// Pointers of the four-byte codes: the BMP runs end at 39419, the rest of Unicode runs from
// 189000 (0x90 0x30 0x81 0x30) to 1237575 (0xE3 0x32 0x9A 0x35).
constexpr uint32_t bmp_end = 39419, supplementary = 189000, last = 1237575;
// The one four-byte code outside the runs: pointer 7457 (0x81 0x35 0xF4 0x37) is U+E7C7.
constexpr uint32_t odd_pointer = 7457, odd_ucs = 0xE7C7;
// 0xA3 0xA0 reads as U+3000, so U+E5E5, which it once was, would not come back.
constexpr uint32_t no_code = 0xE5E5;

namespace engine = qel::host::engine;

const gb18030_scheme& scheme_of(const ces_instance* ces) {
  return *engine::scheme_record<gb18030_scheme>(ces);
}

bool is_lead(unsigned b) { return b - 0x81 < 0x7E; }
bool is_digit(unsigned b) { return b - 0x30 < 10; }

// The code point of a four-byte pointer, or UCS_BAD_CHAR.
uint32_t ranges_ucs(const gb18030_scheme& s, uint32_t pointer) {
  if ((pointer > bmp_end && pointer < supplementary) || pointer > last) return UCS_BAD_CHAR;
  if (pointer == odd_pointer) return odd_ucs;
  uint32_t lo = 0, hi = s.range_count;  // the last run starting at or before `pointer`
  while (hi - lo > 1) {
    uint32_t mid = (lo + hi) / 2;
    (s.ranges[mid].pointer <= pointer ? lo : hi) = mid;
  }
  uint32_t ucs = s.ranges[lo].ucs + pointer - s.ranges[lo].pointer;
  return ucs == UCS_BAD_CHAR || ucs == UCS_NO_CHAR ? UCS_BAD_CHAR : ucs;
}

// The four-byte pointer of a code point that has no two-byte code.
uint32_t ranges_pointer(const gb18030_scheme& s, uint32_t ucs) {
  if (ucs == odd_ucs) return odd_pointer;
  uint32_t lo = 0, hi = s.range_count;  // the last run starting at or before `ucs`
  while (hi - lo > 1) {
    uint32_t mid = (lo + hi) / 2;
    (s.ranges[mid].ucs <= ucs ? lo : hi) = mid;
  }
  return s.ranges[lo].pointer + ucs - s.ranges[lo].ucs;
}

}  // namespace

extern "C" {

QEL_API int qel_iconv_gb18030_open(ces_instance* ces, const void*) {
  const auto* s = engine::scheme_record<gb18030_scheme>(ces);
  // The runs must start at pointer 0 and ascend, as the lookups assume.
  bool ok = s && s->ranges && s->range_count > 0 && s->ranges[0].pointer == 0;
  for (uint32_t i = 1; ok && i < s->range_count; ++i)
    ok = s->ranges[i].pointer > s->ranges[i - 1].pointer && s->ranges[i].ucs > s->ranges[i - 1].ucs;
  if (!ok) return EINVAL;
  return qel::host::leadtrail::open(ces, &s->two_byte);
}

QEL_API int qel_iconv_gb18030_convert_from_ucs(ces_instance* ces, uint32_t ucs, unsigned char** out,
                                               uint32_t* out_left) {
  if (ucs == no_code) return -1;
  int r = qel_iconv_leadtrail_convert_from_ucs(ces, ucs, out, out_left);
  const gb18030_scheme& s = scheme_of(ces);
  if (r != -1 || !s.writes_four_bytes) return r;
  // Beyond Unicode, surrogates and the reserved values have no code.
  if (ucs > 0x10FFFF || (ucs >= 0xD800 && ucs < 0xE000) || ucs == UCS_BAD_CHAR) return -1;
  uint32_t pointer = ranges_pointer(s, ucs);
  const unsigned char b[4] = {static_cast<unsigned char>(pointer / 12600 + 0x81),
                              static_cast<unsigned char>(pointer % 12600 / 1260 + 0x30),
                              static_cast<unsigned char>(pointer % 1260 / 10 + 0x81),
                              static_cast<unsigned char>(pointer % 10 + 0x30)};
  return engine::put(out, out_left, b, 4);
}

QEL_API uint32_t qel_iconv_gb18030_convert_to_ucs(ces_instance* ces, const unsigned char** in,
                                                  uint32_t* in_left) {
  const unsigned char* p = *in;
  const uint32_t left = *in_left;
  if (left < 2 || !is_lead(p[0]) || !is_digit(p[1]))
    return qel_iconv_leadtrail_convert_to_ucs(ces, in, in_left);
  // A four-byte code; a third or fourth byte that cannot be one leaves all but the first
  // byte to be read again.
  uint32_t used = 1, ucs = UCS_BAD_CHAR;
  if (left < 3) return UCS_NO_CHAR;
  if (is_lead(p[2])) {
    if (left < 4) return UCS_NO_CHAR;
    if (is_digit(p[3])) {
      uint32_t pointer =
          ((p[0] - 0x81) * 10 + p[1] - 0x30) * 1260 + (p[2] - 0x81) * 10 + p[3] - 0x30;
      ucs = ranges_ucs(scheme_of(ces), pointer);
      used = 4;
    }
  }
  return engine::take(in, in_left, used, ucs);
}

}  // extern "C"
