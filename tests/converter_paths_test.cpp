// qel_iconv takes inline steps for the schemes it knows; whatever the path, its output, its
// stopping point and its error must be those of the modules' own slots. A reference loop
// over the per-character API is compared with qel_iconv on random input, whole and in
// small pieces of input and output.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include "support/scheme_replay.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

struct outcome {
  std::string out;
  size_t consumed;
  int err;  // 0, EILSEQ or EINVAL
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  return os << "{" << o.out.size() << " bytes out, " << o.consumed << " in, err " << o.err << "}";
}

// The same conversion through the modules' slots, one character at a time.
outcome reference(const char* to, const char* from, const std::string& in) {
  ces_instance *dec = nullptr, *enc = nullptr;
  EXPECT_EQ(qel_iconv_ces_open(from, &dec), 0);
  EXPECT_EQ(qel_iconv_ces_open(to, &enc), 0);
  outcome r{"", 0, 0};
  auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t left = uint32_t(in.size());
  while (left > 0) {
    const unsigned char* q = p;
    uint32_t l = left;
    uint32_t u = scheme_replay::slot_decode(dec, &q, &l);
    if (u == UCS_STATE_ONLY) {  // consumed, nothing to write
      p = q;
      left = l;
      continue;
    }
    if (u == UCS_NO_CHAR && l == left) {
      r.err = EINVAL;
      break;
    }
    if (u == UCS_NO_CHAR || u == UCS_BAD_CHAR) {
      r.err = EILSEQ;
      break;
    }
    unsigned char buf[16];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    if (qel_iconv_ces_encode(enc, u, &o, &room) != 1) {
      r.err = EILSEQ;
      break;
    }
    r.out.append(reinterpret_cast<char*>(buf), size_t(o - buf));
    p = q;
    left = l;
  }
  r.consumed = in.size() - left;
  qel_iconv_ces_close(dec);
  qel_iconv_ces_close(enc);
  return r;
}

// qel_iconv with the input given `piece` bytes at a time and `room` bytes of output.
outcome through_iconv(const char* to, const char* from, const std::string& in, size_t piece,
                      size_t room) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1)) << from << " -> " << to;
  outcome r{"", 0, 0};
  size_t pos = 0, have = 0;
  std::string buf(room, '\0');
  for (size_t calls = 0;; ++calls) {
    if (calls > 4 * in.size() + 16) {
      ADD_FAILURE() << "qel_iconv makes no progress";
      break;
    }
    have = std::min(in.size(), have + piece);
    char* ip = const_cast<char*>(in.data()) + pos;
    size_t il = have - pos;
    char* op = buf.data();
    size_t ol = room;
    size_t rc = qel_iconv(cd, &ip, &il, &op, &ol);
    int err = rc == size_t(-1) ? errno : 0;
    r.out.append(buf.data(), room - ol);
    pos = size_t(ip - in.data());
    if (err == E2BIG) continue;
    if (err == EINVAL && have < in.size()) continue;
    if (err == 0 && have < in.size()) continue;
    r.err = err;
    break;
  }
  r.consumed = pos;
  qel_iconv_close(cd);
  return r;
}

// Input made by encoding random characters of a repertoire in the source scheme.
std::string sample(const char* from, std::mt19937& rng, size_t chars) {
  std::u32string text;
  for (size_t i = 0; i < chars; ++i) {
    switch (rng() % 5) {
      case 4:  // half-width katakana: EUC-JP's SS2 set
        text += char32_t(0xFF61 + rng() % 0x3F);
        break;
      case 0:
        text += char32_t(rng() % 16 ? 0x20 + rng() % 0x5F : '\n');
        break;
      case 1:
        text += char32_t(0xA0 + rng() % 0x60);
        break;
      case 2:
        text += char32_t(0x410 + rng() % 0x40);
        break;
      default:
        text += char32_t(rng() % 3 ? 0x4E00 + rng() % 0x100 : 0x1F600 + rng() % 0x40);
    }
  }
  ces_instance* enc = nullptr;
  EXPECT_EQ(qel_iconv_ces_open(from, &enc), 0) << from;
  std::string out;
  for (char32_t c : text) {
    unsigned char buf[16];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    if (qel_iconv_ces_encode(enc, uint32_t(c), &o, &room) == 1)
      out.append(reinterpret_cast<char*>(buf), size_t(o - buf));
  }
  qel_iconv_ces_close(enc);
  return out;
}

TEST(converter_paths, every_path_agrees_with_the_modules) {
  const char* sets[] = {"iso-8859-1",      "us-ascii",        "utf-8",          "utf-16",
                        "iso-10646-ucs-2", "iso-10646-ucs-4", "unicode-1-1-utf-7",
                        "koi8-r",          "windows-1252",    "cp437",
                        "euc-jp",          "gb2312",          "iso-2022-cn",
                        "ucs-2le",         "ucs-4be",         "utf-32",
                        "utf-32le",        "wchar_t"};
  std::vector<const char*> present;
  for (const char* s : sets) {
    ces_instance* c = nullptr;
    if (qel_iconv_ces_open(s, &c) == 0) {
      present.push_back(s);
      qel_iconv_ces_close(c);
    }
  }
  std::mt19937 rng(20261220);
  for (const char* from : present)
    for (const char* to : present) {
      for (int round = 0; round < 6; ++round) {
        std::string in = sample(from, rng, 200);
        if (round == 4 && std::string(from) == "iso-10646-ucs-2") {  // low byte first, marked
          ASSERT_EQ(in.substr(0, 2), "\xFE\xFF");
          for (size_t i = 0; i + 1 < in.size(); i += 2) std::swap(in[i], in[i + 1]);
        }
        if (round % 2) {  // some damage: stray bytes in the stream
          for (int k = 0; k < 3; ++k) in[rng() % in.size()] = char(rng() & 0xFF);
        }
        outcome want = reference(to, from, in);
        EXPECT_EQ(through_iconv(to, from, in, in.size(), 1 << 16), want) << from << " -> " << to;
        // Room for the longest character: a UCS-4 mark and its first unit.
        EXPECT_EQ(through_iconv(to, from, in, 1 + rng() % 7, 8 + rng() % 9), want)
            << from << " -> " << to << " in pieces";
      }
    }
}

}  // namespace
