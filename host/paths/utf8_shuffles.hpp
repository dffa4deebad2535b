// SPDX-License-Identifier: MIT
// The byte shuffles of the AVX2 loops between UTF-8 and the fixed-width forms, made at
// compile time. A block of mixed one-, two- and three-byte characters is converted with one
// shuffle whose pattern the block's lengths select: the lengths are read from a bit mask of
// the block (which lanes need two bytes or more, which need three; where characters end),
// and the mask indexes a table. The tables are constant data, a few kilobytes, read only
// where the text needs them.
#ifndef QELICONV_HOST_PATHS_UTF8_SHUFFLES_HPP
#define QELICONV_HOST_PATHS_UTF8_SHUFFLES_HPP

#include <cstddef>
#include <cstdint>

namespace qel::host::paths::shuffles {

constexpr uint8_t zero = 0x80;  // a shuffle index that writes 0

// Writing: four 32-bit lanes, each holding one character's UTF-8 bytes from its low byte up,
// packed together. Index: bit i (0..3) lane i takes two bytes or more, bit 4 + i it takes
// three (only with bit i). The entry: the shuffle and the bytes it gives.
struct pack_entry {
  alignas(16) uint8_t shuffle[16];
  uint8_t bytes;
};

struct pack_table {
  pack_entry e[256];
};

constexpr pack_table make_pack() {
  pack_table t{};
  for (unsigned idx = 0; idx < 256; ++idx) {
    pack_entry& e = t.e[idx];
    unsigned n = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned len = 1 + (idx >> lane & 1) + (idx >> (4 + lane) & 1);
      for (unsigned b = 0; b < len; ++b) e.shuffle[n++] = uint8_t(4 * lane + b);
    }
    e.bytes = uint8_t(n);
    for (unsigned i = n; i < 16; ++i) e.shuffle[i] = zero;
  }
  return t;
}

inline constexpr pack_table pack = make_pack();

// Writing units below U+0800: eight 16-bit lanes, each one character's UTF-8 bytes from its
// low byte up. Index: bit i lane i takes two bytes.
struct pack2_table {
  pack_entry e[256];
};

constexpr pack2_table make_pack2() {
  pack2_table t{};
  for (unsigned idx = 0; idx < 256; ++idx) {
    pack_entry& e = t.e[idx];
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      e.shuffle[n++] = uint8_t(2 * lane);
      if (idx >> lane & 1) e.shuffle[n++] = uint8_t(2 * lane + 1);
    }
    e.bytes = uint8_t(n);
    for (unsigned i = n; i < 16; ++i) e.shuffle[i] = zero;
  }
  return t;
}

inline constexpr pack2_table pack2 = make_pack2();

// Reading one- and two-byte characters: of eight 16-bit lanes, those whose bit is set, in
// order (the lanes of lead bytes left out); `bytes` counts the lanes kept.
struct keep_table {
  pack_entry e[256];
};

constexpr keep_table make_keep() {
  keep_table t{};
  for (unsigned idx = 0; idx < 256; ++idx) {
    pack_entry& e = t.e[idx];
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (idx >> lane & 1) {
        e.shuffle[2 * n] = uint8_t(2 * lane);
        e.shuffle[2 * n + 1] = uint8_t(2 * lane + 1);
        ++n;
      }
    e.bytes = uint8_t(n);
    for (unsigned i = 2 * n; i < 16; ++i) e.shuffle[i] = zero;
  }
  return t;
}

inline constexpr keep_table keep = make_keep();

// Reading: the first 12 bytes of a block of UTF-8, by the mask of the bytes that end a
// character (bit i: byte i + 1 starts one, or is no continuation byte). The characters that
// end in those bytes are taken in order while they are of one or two bytes, up to 8, into
// 16-bit lanes (narrow), or of up to three bytes, up to 4, into 32-bit lanes (wide), whichever
// takes more of them; a lane holds its character's bytes with the first one highest, and
// zeros above. A longer sequence ends what is taken, and 0 characters leave the block to the
// steps. Whether the bytes are a character is checked after the shuffle, from the lanes.
// The shuffles, keyed by the lengths they take: narrow ones by 1 << count | (bit j: the j-th
// has two bytes), below 512; wide ones 512 + count * 81 + the lengths less one in base 3.
constexpr unsigned read_shuffles = 512 + 5 * 81;

struct read_table {
  uint16_t shapes[4096];  // by the mask of ends: the shuffle's key | bytes taken << 12
  alignas(16) uint8_t bytes[read_shuffles][16];
  uint8_t chars[read_shuffles];  // characters taken, 0 for none
  bool wide[read_shuffles];      // 32-bit lanes
};

constexpr read_table make_read() {
  read_table t{};
  for (unsigned k = 0; k < read_shuffles; ++k)
    for (unsigned i = 0; i < 16; ++i) t.bytes[k][i] = zero;
  for (unsigned ends = 0; ends < 4096; ++ends) {
    unsigned len[12] = {}, count = 0, start = 0;
    for (unsigned i = 0; i < 12; ++i)
      if (ends >> i & 1) {
        len[count++] = i + 1 - start;
        start = i + 1;
      }
    unsigned narrow = 0, wide = 0;
    while (narrow < count && narrow < 8 && len[narrow] <= 2) ++narrow;
    while (wide < count && wide < 4 && len[wide] <= 3) ++wide;
    const bool use_wide = wide > narrow && narrow < 4;
    const unsigned n = use_wide ? wide : narrow;
    unsigned key = 0;
    if (use_wide) {
      unsigned code = 0;
      for (unsigned j = n; j-- > 0;) code = code * 3 + (len[j] - 1);
      key = 512 + n * 81 + code;
    } else {
      key = 1u << n;
      for (unsigned j = 0; j < n; ++j) key |= (len[j] - 1) << j;
    }
    t.chars[key] = uint8_t(n);
    t.wide[key] = use_wide;
    const unsigned lane = use_wide ? 4 : 2;
    unsigned at = 0;
    for (unsigned j = 0; j < n; ++j) {
      for (unsigned b = 0; b < len[j]; ++b)
        t.bytes[key][lane * j + len[j] - 1 - b] = uint8_t(at + b);
      at += len[j];
    }
    t.shapes[ends] = uint16_t(key | at << 12);
  }
  return t;
}

inline constexpr read_table read = make_read();

}  // namespace qel::host::paths::shuffles

#endif
