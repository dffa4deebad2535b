// Inline steps for the schemes a converter meets most, so that the conversion loop can run
// without two indirect calls per character. Each step handles only the regular case, whose
// result no module can differ on; anything else (a byte-order mark, invalid input, a
// character the target lacks, the first character of a UCS stream) answers "slow" and the
// loop calls the module itself, so every answer stays the module's own.
#ifndef QELICONV_HOST_CODECS_HPP
#define QELICONV_HOST_CODECS_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>

#define QEL_INLINE [[gnu::always_inline]] inline

namespace qel::host {

enum class codec { other, table8, utf8, ucs2, ucs4 };

// Decoders: true with the character read and the input advanced, or false for "slow".
struct dec_other {
  explicit dec_other(ces_instance*) {}
  QEL_INLINE bool step(const unsigned char*&, size_t&, uint32_t&) { return false; }
};

struct dec_table8 {
  explicit dec_table8(ces_instance* ces) {
    auto* t = static_cast<const charset_table*>(ces->state);
    to = static_cast<const uint16_t*>(t->to_ucs);
    limit = t->code_bits == 7 ? 0x80 : 0x100;
  }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b = *p;
    if (b >= limit || to[b] == UCS_BAD_CHAR) return false;
    u = to[b];
    ++p;
    --left;
    return true;
  }
  const uint16_t* to;
  unsigned limit;
};

struct dec_utf8 {
  explicit dec_utf8(ces_instance*) {}
  static bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    unsigned b0 = p[0];
    if (b0 < 0x80) {
      u = b0;
      ++p;
      --left;
      return true;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (left < 2 || !cont(p[1])) return false;
      u = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
      p += 2;
      left -= 2;
      return true;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (left < 3 || !cont(p[1]) || !cont(p[2])) return false;
      u = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return false;
      p += 3;
      left -= 3;
      return true;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return false;
      u = (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      if (u < 0x10000 || u > 0x10FFFF) return false;
      p += 4;
      left -= 4;
      return true;
    }
    return false;
  }
};

// The UCS schemes' state is one int32: 0 no mark seen, 1 high byte first, 2 low first.
struct dec_ucs2 {
  explicit dec_ucs2(ces_instance* ces) : state(static_cast<const int32_t*>(ces->state)) {}
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (left < 2) return false;
    unsigned b0 = p[0], b1 = p[1];
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return false;
    u = *state == 2 ? b0 | b1 << 8 : b0 << 8 | b1;
    if (u >= 0xFFFE) return false;
    p += 2;
    left -= 2;
    return true;
  }
  const int32_t* state;
};

struct dec_ucs4 {
  explicit dec_ucs4(ces_instance* ces) : state(static_cast<const int32_t*>(ces->state)) {}
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (left < 4) return false;
    uint32_t be = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (be == 0x0000FEFF || be == 0xFFFE0000) return false;  // marks, in either order
    u = *state == 2 ? __builtin_bswap32(be) : be;
    if (u == 0xFFFE || u == 0xFFFF) return false;
    p += 4;
    left -= 4;
    return true;
  }
  const int32_t* state;
};

// Encoders: 1 written, 0 no room (nothing written), 2 for "slow".
struct enc_other {
  explicit enc_other(ces_instance*) {}
  QEL_INLINE int step(uint32_t, unsigned char*&, size_t&) { return 2; }
};

struct enc_table8 {
  explicit enc_table8(ces_instance* ces)
      : pages(static_cast<const charset_table*>(ces->state)->from_ucs) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u > 0xFFFF) return 2;
    const uint16_t* page = pages[u >> 8];
    if (!page) return 2;
    uint16_t c = page[u & 0xFF];
    if (c > 0xFF) return 2;
    if (!room) return 0;
    *o++ = static_cast<unsigned char>(c);
    --room;
    return 1;
  }
  const uint16_t* const* pages;
};

struct enc_utf8 {
  explicit enc_utf8(ces_instance*) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u < 0x80) {
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(u);
      room -= 1;
      return 1;
    }
    if (u < 0x800) {
      if (room < 2) return 0;
      o[0] = static_cast<unsigned char>(0xC0 | u >> 6);
      o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      o += 2;
      room -= 2;
      return 1;
    }
    if (u < 0x10000) {
      if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return 2;
      if (room < 3) return 0;
      o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
      o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      o += 3;
      room -= 3;
      return 1;
    }
    if (u > 0x10FFFF) return 2;
    if (room < 4) return 0;
    o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
    o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    o += 4;
    room -= 4;
    return 1;
  }
};

// After its first character (mark written, state 1) a UCS encoder writes big-endian units.
struct enc_ucs2 {
  explicit enc_ucs2(ces_instance* ces) : state(static_cast<const int32_t*>(ces->state)) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (*state == 0 || u >= 0xFFFF) return 2;
    if (room < 2) return 0;
    o[0] = static_cast<unsigned char>(u >> 8);
    o[1] = static_cast<unsigned char>(u);
    o += 2;
    room -= 2;
    return 1;
  }
  const int32_t* state;
};

struct enc_ucs4 {
  explicit enc_ucs4(ces_instance* ces) : state(static_cast<const int32_t*>(ces->state)) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (*state == 0 || u == 0xFFFF) return 2;
    if (room < 4) return 0;
    o[0] = static_cast<unsigned char>(u >> 24);
    o[1] = static_cast<unsigned char>(u >> 16);
    o[2] = static_cast<unsigned char>(u >> 8);
    o[3] = static_cast<unsigned char>(u);
    o += 4;
    room -= 4;
    return 1;
  }
  const int32_t* state;
};

}  // namespace qel::host

#endif
