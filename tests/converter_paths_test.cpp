// SPDX-License-Identifier: MIT
// qel_iconv takes inline steps for the schemes it knows; whatever the path, its output, its
// stopping point and its error must be those of the modules' own slots. A reference loop
// over the per-character API is compared with qel_iconv on random input, whole and in
// small pieces of input and output.
#include <gtest/gtest.h>
#include <qeliconv/module.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/scheme_replay.hpp"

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
  const char* sets[] = {"iso-8859-1",
                        "us-ascii",
                        "utf-8",
                        "utf-16",
                        "iso-10646-ucs-2",
                        "iso-10646-ucs-4",
                        "unicode-1-1-utf-7",
                        "koi8-r",
                        "windows-1252",
                        "cp437",
                        "euc-jp",
                        "gb2312",
                        "shift_jis",
                        "big5",
                        "euc-kr",
                        "gb18030",
                        "iso-2022-cn",
                        "ucs-2le",
                        "ucs-4be",
                        "utf-32",
                        "utf-32le",
                        "wchar_t"};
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

// Lone surrogates among other characters: the UCS-4 forms refuse them both ways, in the
// inline steps as in their slots, while iso-10646-ucs-2 and -ucs-4 pass them. Every source,
// unmarked, marked high byte first and marked low byte first, into every target.
TEST(converter_paths, lone_surrogates_stop_where_the_slots_stop) {
  const std::vector<uint32_t> text = {0x41, 0xE9, 0x20AC, 0xD800, 0x42, 0xDFFF, 0xDBFF, 0x43};
  auto units = [&](unsigned bytes, bool low, bool mark) {
    std::string out;
    std::vector<uint32_t> values = text;
    if (mark) values.insert(values.begin(), 0xFEFF);
    for (uint32_t u : values)
      for (unsigned i = 0; i < bytes; ++i) out += char(u >> 8 * (low ? i : bytes - 1 - i));
    return out;
  };
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  const struct {
    const char* name;
    std::string in;
    size_t surrogate_at;  // where the first surrogate stands; 0: the source passes it
  } sources[] = {
      {"ucs-4be", units(4, false, false), 12},      {"ucs-4le", units(4, true, false), 12},
      {"wchar_t", units(4, little, false), 12},     {"utf-32", units(4, true, false), 12},
      {"utf-32", units(4, false, true), 16},        {"iso-10646-ucs-4", units(4, false, true), 0},
      {"iso-10646-ucs-4", units(4, true, true), 0}, {"iso-10646-ucs-2", units(2, false, true), 0},
      {"iso-10646-ucs-2", units(2, true, true), 0},
  };
  const char* targets[] = {"ucs-4be", "ucs-4le",         "wchar_t",         "utf-32",
                           "utf-8",   "iso-10646-ucs-4", "iso-10646-ucs-2", "utf-16"};
  for (const auto& from : sources)
    for (const char* to : targets) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to + " " + scheme_replay::show(from.in));
      outcome want = reference(to, from.name, from.in);
      EXPECT_EQ(through_iconv(to, from.name, from.in, from.in.size(), 1 << 16), want);
      EXPECT_EQ(through_iconv(to, from.name, from.in, 3, 9), want) << "in pieces";
      const std::string target = to;
      const bool refuses = target.rfind("ucs-4", 0) == 0 || target == "wchar_t";
      if (from.surrogate_at) {
        EXPECT_EQ(want.err, EILSEQ);
        EXPECT_EQ(want.consumed, from.surrogate_at);
      } else if (refuses) {
        EXPECT_EQ(want.err, EILSEQ);
        EXPECT_EQ(want.consumed, from.in.size() / (text.size() + 1) * 4) << "at the surrogate";
      }
    }
}

// Damaged UTF-7 through each target with a loop of its own (8-bit sets, UCS-2 after its
// mark) and the general one: runs whose padding bits are not zero before a byte that would
// stand for itself, groups cut short, invalid bytes in runs; then more text, so that a path
// reading on past the damage shows.
TEST(converter_paths, damaged_utf7_runs_stop_where_the_module_does) {
  const char* inputs[] = {"ab+AOn cd", "+AOkA6R.x",  "+AOl\x80x", "+AOkA6.xy",
                          "+AGEA-xyz", "+IKwgr-bcd", "+2D3-x",    "x+AOk~y"};
  for (const char* to : {"utf-8", "iso-8859-1", "iso-10646-ucs-2", "utf-16", "windows-1252"})
    for (const char* in : inputs) {
      outcome want = reference(to, "unicode-1-1-utf-7", in);
      EXPECT_NE(want.err, 0) << in;  // each holds damage
      for (size_t piece : {size_t(1), size_t(3), std::string(in).size()})
        EXPECT_EQ(through_iconv(to, "unicode-1-1-utf-7", in, piece, 64), want)
            << in << " -> " << to << " in pieces of " << piece;
    }
}

// `head`, raw bytes `bad`, then `tail`, the text written by scheme `name`'s own encoder (one
// instance, so a UCS scheme's mark comes once, at the start).
std::string written(const char* name, const std::u32string& head, const std::string& bad,
                    const std::u32string& tail) {
  ces_instance* enc = nullptr;
  EXPECT_EQ(qel_iconv_ces_open(name, &enc), 0) << name;
  std::string out;
  auto write = [&](const std::u32string& text) {
    for (char32_t c : text) {
      unsigned char buf[16];
      unsigned char* o = buf;
      uint32_t room = sizeof buf;
      EXPECT_EQ(qel_iconv_ces_encode(enc, uint32_t(c), &o, &room), 1) << name;
      out.append(reinterpret_cast<char*>(buf), size_t(o - buf));
    }
  };
  write(head);
  out += bad;
  write(tail);
  qel_iconv_ces_close(enc);
  return out;
}

// ASCII runs go through 16 bytes at a time where both sides keep ASCII as itself: runs that
// end at every place in a block and at the end of the input, followed by a character the
// fast steps take, one the target lacks or bytes the source rejects, and output room that
// ends inside a run.
TEST(converter_paths, ascii_runs_end_anywhere) {
  struct pair {
    const char *from, *to;
    char32_t after;        // a character of both sets, not ASCII
    char32_t lacked;       // one the target lacks (0: none)
    std::string bad;       // bytes the source rejects ("" for none)
    bool swapped = false;  // the input's byte pairs swapped: UCS-2 after the mark FF FE
  };
  const pair pairs[] = {
      {"utf-8", "iso-8859-1", U'\u00e9', U'\u0416', "\xff"},
      {"utf-8", "koi8-r", U'\u0416', U'\u00e9', "\xc3("},
      {"utf-8", "cp037", U'\u00e9', U'\u0416', "\xff"},  // an EBCDIC set: no pass-through
      {"iso-8859-1", "utf-8", U'\u00e9', 0, ""},
      {"koi8-r", "utf-8", U'\u0416', 0, ""},
      {"utf-8", "iso-10646-ucs-2", U'\u0416', U'\U0001F600', "\xe0\x80"},
      {"iso-10646-ucs-2", "utf-8", U'\u0416', 0, std::string("\xff\xfe", 2)},
      {"iso-10646-ucs-2", "utf-8", U'\u0416', 0, std::string("\xff\xfe", 2), true},
      // The 8-bit sets to and from the wide forms, 16 bytes or units at a time where a set
      // reads them as their own values (ASCII; all of iso-8859-1), else a lookup each.
      {"iso-8859-1", "utf-16le", U'\u00e9', 0, ""},
      {"koi8-r", "utf-16be", U'\u0416', 0, ""},
      {"cp037", "utf-32le", U'\u00e9', 0, ""},
      {"utf-16le", "iso-8859-1", U'\u00e9', U'\u0416', std::string("\x00\xd8", 2)},
      {"utf-32be", "koi8-r", U'\u0416', U'\u00e9', std::string("\x00\x11\x00\x00", 4)},
      {"ucs-2be", "cp037", U'\u00e9', U'\u0416', std::string("\xff\xfe", 2)},
  };
  const std::u32string more = U"and more ASCII text after it, on and on";
  for (const pair& pr : pairs) {
    qel_iconv_t held = qel_iconv_open(pr.to, pr.from);        // keeps the modules loaded
    if (held == reinterpret_cast<qel_iconv_t>(-1)) continue;  // a module not built here
    for (size_t run = 0; run <= 40; ++run)
      for (int tail = 0; tail < 4; ++tail) {
        std::u32string head;
        for (size_t i = 0; i < run; ++i) head += char32_t('a' + i % 26);
        std::string bad;
        if (tail == 1) head += pr.after;
        if (tail == 2 && pr.lacked) head += pr.lacked;
        if (tail == 3) bad = pr.bad;
        std::string in =
            written(pr.from, head, bad, tail ? more.substr(0, run % more.size()) : U"");
        if (pr.swapped)
          for (size_t i = 0; i + 1 < in.size(); i += 2) std::swap(in[i], in[i + 1]);
        outcome want = reference(pr.to, pr.from, in);
        std::string what = std::string(pr.from) + " -> " + pr.to + ", run " + std::to_string(run) +
                           ", tail " + std::to_string(tail);
        EXPECT_EQ(through_iconv(pr.to, pr.from, in, in.size(), 1 << 12), want) << what;
        for (size_t room : {4, 5, 15, 16, 17, 31, 32, 33})
          EXPECT_EQ(through_iconv(pr.to, pr.from, in, in.size(), room), want)
              << what << ", room " << room;
        EXPECT_EQ(through_iconv(pr.to, pr.from, in, 1 + run % 17, 40), want)
            << what << " in pieces";
      }
    qel_iconv_close(held);
  }
}

// The vector paths between UTF-8 and the fixed-width forms take whole blocks of ASCII (16 or
// 32 bytes), of two-byte sequences and of units: runs of each kind that end at every place
// in a block, then a character of another kind, one the loop leaves to the steps, or damage
// of each kind, then more text; whole, in pieces and with output room of every size.
TEST(converter_paths, wide_runs_end_anywhere) {
  struct form {
    const char* name;
    unsigned bytes;
    bool low;  // the order of the units after any mark
  };
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  const form forms[] = {
      {"utf-16", 2, true},           {"utf-16be", 2, false}, {"utf-16le", 2, true},
      {"ucs-2be", 2, false},         {"ucs-2le", 2, true},   {"iso-10646-ucs-2", 2, false},
      {"ucs-2-marked", 2, little},   {"utf-32", 4, true},    {"utf-32be", 4, false},
      {"utf-32le", 4, true},         {"ucs-4be", 4, false},  {"ucs-4le", 4, true},
      {"iso-10646-ucs-4", 4, false}, {"wchar_t", 4, little},
  };
  const char32_t kinds[] = {U'a', U'\u0430', U'\u4e00'};  // one, two and three UTF-8 bytes
  const std::u32string more = U"and \u0416\u0418 more \u4e2d text after it, on and on";
  auto units = [](const form& f, std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t u : values)
      for (unsigned i = 0; i < f.bytes; ++i) out += char(u >> 8 * (f.low ? i : f.bytes - 1 - i));
    return out;
  };
  // After the run: nothing, a character of each kind, one above the BMP, then damage.
  const char32_t afters[] = {0, U'b', U'\u00e9', U'\u20ac', U'\U0001F600'};
  const std::string utf8_damage[] = {
      "\xe4\xb8",          // cut short, then more text
      "\xc0\xaf",          // overlong, two bytes
      "\xe0\x80\xaf",      // overlong, three bytes
      "\xed\xa0\x80",      // a surrogate encoded
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xef\xbf\xbe",      // U+FFFE
      "\x80",              // a trail byte alone
      "\xd0",              // a lead byte before ASCII
  };
  for (const form& f : forms) {
    qel_iconv_t held = qel_iconv_open(f.name, "utf-8");  // keeps the modules loaded
    ASSERT_NE(held, reinterpret_cast<qel_iconv_t>(-1)) << f.name;
    const std::string wide_damage[] = {
        units(f, {0xD800, 'x'}),
        units(f, {0xDC00}),
        units(f, {0xFFFE}),
        units(f, {0xFFFF}),
        f.bytes == 4 ? units(f, {0x110000}) : units(f, {0xDBFF, 0xDFFF}),
        std::string(1, 'z')};
    for (char32_t kind : kinds)
      for (size_t run = 0; run <= 40; ++run)
        for (size_t tail = 0; tail < std::size(afters) + std::size(utf8_damage); ++tail) {
          std::u32string head(run, kind);
          for (size_t i = 0; i < run; ++i) head[i] = kind + char32_t(i % 26);
          const bool damaged = tail >= std::size(afters);
          if (!damaged && afters[tail]) head += afters[tail];
          const std::u32string rest = more.substr(0, run % more.size());
          const std::string what = std::string(f.name) + ", kind " + std::to_string(kind) +
                                   ", run " + std::to_string(run) + ", tail " +
                                   std::to_string(tail);
          for (int back = 0; back < 2; ++back) {
            const char* from = back ? f.name : "utf-8";
            const char* to = back ? "utf-8" : f.name;
            std::string bad;
            if (damaged)
              bad = back ? wide_damage[(tail - std::size(afters)) % std::size(wide_damage)]
                         : utf8_damage[tail - std::size(afters)];
            // A cut unit only at the very end; the UCS-2 forms lack what lies above the BMP.
            const bool cut = back && bad.size() == 1;
            std::u32string h = head;
            if (back && f.bytes == 2 && std::string(f.name).rfind("utf", 0) && !h.empty() &&
                h.back() > 0xFFFF)
              h.pop_back();
            const std::string in = written(from, h, bad, cut ? U"" : rest);
            const outcome want = reference(to, from, in);
            SCOPED_TRACE(what + (back ? " back" : ""));
            EXPECT_EQ(through_iconv(to, from, in, in.size(), 1 << 12), want);
            EXPECT_EQ(through_iconv(to, from, in, 1 + run % 19, 64), want) << "in pieces";
            for (size_t room = 8; room <= 72; room += 1 + (kind != U'a') * 2)
              EXPECT_EQ(through_iconv(to, from, in, in.size(), room), want) << "room " << room;
          }
        }
    qel_iconv_close(held);
  }
}

// With AVX2 the same paths take text of mixed lengths in blocks (one- and two-byte
// characters, three-byte runs, any mix of them): damage of each kind put before every
// character of such a text, so at every lane of every kind of block, and the text cut at
// every byte; whole, in pieces and with output room that ends inside a block.
TEST(converter_paths, mixed_blocks_stop_at_the_exact_character) {
  const char* const forms[] = {"utf-16le",        "utf-16be", "utf-16",  "ucs-2be",
                               "iso-10646-ucs-2", "utf-32le", "ucs-4be", "wchar_t"};
  const std::u32string texts[] = {
      U"Le c\u0153ur a ses raisons que la raison ne conna\u00eet point; \u00e9t\u00e9 \u00e0 "
      U"No\u00ebl.",
      U"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
      U"\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441"
      U"\u043a\u0438\u0445 \u0431\u0443\u043b\u043e\u043a, \u0434\u0430 \u0432\u044b\u043f"
      U"\u0435\u0439 \u0447\u0430\u044e.",
      U"\u5929\u5730\u7384\u9ec4\u5b87\u5b99\u6d2a\u8352\u65e5\u6708\u76c8\u6603\u8fb0\u5bbf"
      U"\u5217\u5f20\u5bd2\u6765\u6691\u5f80\u79cb\u6536\u51ac\u85cf\u95f0\u4f59\u6210\u5c81"
      U"\u5f8b\u5415\u8c03\u9633\uff0c\u4e91\u817e\u81f4\u96e8\u3002",
      U"a\u4e2d\u00e9\u20ac\u0436\u2014b\u201cq\u201d\u03a9x\u4e2d\u4e2d\u00e9\u00e9aa\u20ac"
      U"\u00a0z\u0800\uffe0\u07ff\u0080\u0430\u0431 \u0432\u4e00\u4e01\u4e02 \ufffd\ud7ff"
      U"\ue000\u007f\u0000\u00c0\u3042\u3044\u3046.",
  };
  const std::string utf8_damage[] = {
      "\x80",              // a trail byte alone
      "\xd0",              // a lead byte before what follows
      "\xc1\xbf",          // overlong, two bytes
      "\xe0\x9f\xbf",      // overlong, three bytes
      "\xed\xb0\x80",      // a surrogate encoded
      "\xef\xbf\xbf",      // U+FFFF
      "\xe4\xb8",          // cut short
      "\xf0\x9f\x98\x80",  // above the BMP: a pair, or a character UCS-2 lacks
      "\xf8\x88\x80\x80",  // no lead byte of UTF-8
  };
  for (const char* f : forms) {
    qel_iconv_t held = qel_iconv_open(f, "utf-8");  // keeps the modules loaded
    ASSERT_NE(held, reinterpret_cast<qel_iconv_t>(-1)) << f;
    const bool four = strstr(f, "ucs-4") || strstr(f, "utf-32") || !strcmp(f, "wchar_t");
    // Raw units in the order the form writes them: low byte first for the -le forms, utf-16
    // (after its mark) and wchar_t on this machine.
    const bool low = strstr(f, "le") || !strcmp(f, "utf-16") ||
                     (!strcmp(f, "wchar_t") && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    auto unit = [&](uint32_t u) {
      std::string out;
      for (unsigned i = 0, n = four ? 4 : 2; i < n; ++i)
        out += char(u >> 8 * (low ? i : n - 1 - i));
      return out;
    };
    std::vector<std::string> wide_damage = {unit(0xD800), unit(0xDFFF), unit(0xFFFE), unit(0xFFFF),
                                            unit(0xD83D) + unit(0xDE00)};
    if (four) {
      wide_damage.push_back(unit(0x110000));
      wide_damage.push_back(unit(0x80000041));  // the top bit set: no negative lane passes
    }
    for (const std::u32string& text : texts)
      for (int back = 0; back < 2; ++back) {
        const char* from = back ? f : "utf-8";
        const char* to = back ? "utf-8" : f;
        const std::string whole = written(from, text, "", U"");
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
          const std::string in = whole.substr(0, cut);
          SCOPED_TRACE(std::string(from) + " -> " + to + ", cut at " + std::to_string(cut));
          EXPECT_EQ(through_iconv(to, from, in, in.size(), 1 << 12), reference(to, from, in));
        }
        const std::vector<std::string> damage =
            back ? wide_damage
                 : std::vector<std::string>(std::begin(utf8_damage), std::end(utf8_damage));
        for (size_t at = 0; at <= text.size(); ++at)
          for (const std::string& bad : damage) {
            const std::string in = written(from, text.substr(0, at), bad, text.substr(at));
            const outcome want = reference(to, from, in);
            SCOPED_TRACE(std::string(from) + " -> " + to + ", damage " +
                         std::to_string(&bad - damage.data()) + " before character " +
                         std::to_string(at));
            EXPECT_EQ(through_iconv(to, from, in, in.size(), 1 << 12), want);
            EXPECT_EQ(through_iconv(to, from, in, 1 + at % 23, 64), want) << "in pieces";
            EXPECT_EQ(through_iconv(to, from, in, in.size(), 33 + at % 29), want) << "room";
          }
      }
    qel_iconv_close(held);
  }
}

// From UTF-8 to the double-byte sets, runs of three-byte forms, alone and with the ASCII
// characters between words, go through a loop of their own that reads four bytes at a time:
// runs that end at every place and at the end of the input, then a character of each kind the
// loop hands to the steps (a two-byte form, a one-byte or a three-byte code, one the target
// lacks, one above the BMP) or damage of each kind; whole, in pieces and with every room.
TEST(converter_paths, double_byte_runs_end_anywhere) {
  struct target {
    const char* name;
    char32_t a, b;          // two characters it writes as two bytes
    std::u32string others;  // characters that take another way: see above
  };
  const target targets[] = {
      {"gb2312", U'\u4e2d', U'\u6587', U"\u00b7\u0416\u00e9\u3402\U0001F600"},
      {"euc-jp", U'\u65e5', U'\u3042', U"\uff76\u4e02\u00a7\u00e9\U0001F600"},
      {"shift_jis", U'\u65e5', U'\u3042', U"\uff76\u00a5\u203e\u00e9\U0001F600"},
      {"big5", U'\u4e2d', U'\u6587', U"\u00a7\u2550\u00e9\U0001F600"},
      {"euc-kr", U'\ud55c', U'\uad6d', U"\u00b7\ud7a3\u00e9\U0001F600"},
      {"gb18030", U'\u4e2d', U'\u6587', U"\u00e9\u3402\ue5e5\U0001F600"},
      // From UTF-8 to an 8-bit set, words of two-byte forms between spaces take such a loop.
      {"koi8-r", U'\u0436', U'\u0418', U"\u00e9\u00a0\u20ac\u4e2d\U0001F600"},
      {"iso-8859-7", U'\u03b1', U'\u03a9', U"\u00e9\u00b7\u20ac\u4e2d\U0001F600"},
  };
  // From UTF-8, and from the fixed-width forms (the Python package writes a str as UCS-2),
  // which take the same maps a unit at a time; each source with the damage it can carry.
  const struct source {
    const char* name;
    std::vector<std::string> damage;
  } sources[] = {
      {"utf-8",
       {"\xe4\xb8", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xef\xbf\xbe", "\xe4\xb8\xc0\x80",
        "\x80", "\xe4(", "\xd0(", "\xd0\xd0\xb6", "\xf4\x90\x80\x80"}},
      {"ucs-2be", {std::string("\xd8\x00", 2), std::string("\xff\xfe", 2), std::string("\x4e", 1)}},
      {"utf-16le",
       {std::string("\x00\xdc", 2), std::string("\xff\xff", 2), std::string("\x2d", 1)}},
      {"ucs-4le",
       {std::string("\x00\xd8\x00\x00", 4), std::string("\x00\x00\x11\x00", 4),
        std::string("\x2d\x4e", 2)}},
  };
  for (const source& src : sources)
    for (const target& t : targets) {
      const bool eight_bit = !strcmp(t.name, "koi8-r") || !strcmp(t.name, "iso-8859-7");
      if (eight_bit && strcmp(src.name, "utf-8")) continue;  // that loop is UTF-8's alone
      qel_iconv_t held = qel_iconv_open(t.name, src.name);   // keeps the modules loaded
      ASSERT_NE(held, reinterpret_cast<qel_iconv_t>(-1)) << t.name;
      const std::u32string more = std::u32string(U"and ") + t.a + t.b + U" more " + t.b + U".";
      std::u32string others;  // UCS-2 carries none above the BMP
      for (char32_t c : t.others)
        if (c <= 0xFFFF || strcmp(src.name, "ucs-2be")) others += c;
      const size_t kinds = others.size() + src.damage.size();
      for (int spaced = 0; spaced < 2; ++spaced)
        for (size_t run = 0; run <= 24; ++run)
          for (size_t tail = 0; tail <= kinds; ++tail) {
            std::u32string head;
            for (size_t i = 0; i < run; ++i)
              head += spaced && i % 3 == 2 ? U' ' : i % 2 ? t.b : t.a;
            std::string bad;
            if (tail > 0 && tail <= others.size()) head += others[tail - 1];
            if (tail > others.size()) bad = src.damage[tail - 1 - others.size()];
            const std::string in = written(src.name, head, bad, more.substr(0, run % more.size()));
            const outcome want = reference(t.name, src.name, in);
            SCOPED_TRACE(std::string(src.name) + " to " + t.name + ", run " + std::to_string(run) +
                         ", tail " + std::to_string(tail) + (spaced ? ", spaced" : ""));
            EXPECT_EQ(through_iconv(t.name, src.name, in, in.size(), 1 << 12), want);
            EXPECT_EQ(through_iconv(t.name, src.name, in, 1 + run % 7, 64), want) << "in pieces";
            for (size_t room = 4; room <= 40; ++room)
              EXPECT_EQ(through_iconv(t.name, src.name, in, in.size(), room), want)
                  << "room " << room;
          }
      qel_iconv_close(held);
    }
}

// From the EUC and lead/trail sets to the fixed-width forms, the source's step reads straight
// into units: runs that end at every place, then what the loop leaves to the steps (a two-value
// code such as big5-hkscs's 0x8862, a four-byte code, a value above the BMP, damage, a lead cut off
// at the end); whole, in pieces and with every room, into each form.
TEST(converter_paths, double_byte_runs_into_units_end_anywhere) {
  const struct source {
    const char* name;
    char32_t a, b;
    std::u32string others;
    std::vector<std::string> damage;
  } sources[] = {
      {"shift_jis", U'\u65e5', U'\u3042', U"\uff76\u00a5", {"\x81", "\x81\x20", "\xa0", "\xfd"}},
      {"big5-hkscs", U'\u4e2d', U'\u6587', U"\U00020021", {"\x88\x62", "\xa1", "\xa1\x30", "\xff"}},
      {"gb18030", U'\u4e2d', U'\u6587', U"\u00e9\U0001F600", {"\x81", "\x81\x30\x81", "\xff"}},
      {"johab", U'\ud55c', U'\uad6d', U"\u20a9", {"\x84", "\x88\x20", "\xff"}},
      {"euc-jp", U'\u65e5', U'\u3042', U"\uff76\u4e02", {"\xa4", "\x8e", "\x8f\xb0", "\xff"}},
      {"gb2312", U'\u4e2d', U'\u6587', U"\u3001", {"\xb0", "\xb0\x20", "\xff"}},
      {"euc-tw", U'\u4e2d', U'\u6587', U"\u4e42", {"\x8e\xa2", "\xc4", "\xff"}},
  };
  const char* const forms[] = {"ucs-2be", "utf-16le", "ucs-4le", "iso-10646-ucs-2"};
  for (const source& src : sources)
    for (const char* to : forms) {
      qel_iconv_t held = qel_iconv_open(to, src.name);  // keeps the modules loaded
      ASSERT_NE(held, reinterpret_cast<qel_iconv_t>(-1)) << src.name << " to " << to;
      const std::u32string more = std::u32string(U"and ") + src.a + src.b + U" " + src.b;
      const size_t kinds = src.others.size() + src.damage.size();
      for (size_t run = 0; run <= 12; ++run)
        for (size_t tail = 0; tail <= kinds; ++tail) {
          std::u32string head;
          for (size_t i = 0; i < run; ++i) head += i % 3 == 2 ? U' ' : i % 2 ? src.b : src.a;
          std::string bad;
          if (tail > 0 && tail <= src.others.size()) head += src.others[tail - 1];
          if (tail > src.others.size()) bad = src.damage[tail - 1 - src.others.size()];
          const std::string in = written(src.name, head, bad, more.substr(0, run % more.size()));
          const outcome want = reference(to, src.name, in);
          SCOPED_TRACE(std::string(src.name) + " to " + to + ", run " + std::to_string(run) +
                       ", tail " + std::to_string(tail));
          EXPECT_EQ(through_iconv(to, src.name, in, in.size(), 1 << 12), want);
          EXPECT_EQ(through_iconv(to, src.name, in, 1 + run % 5, 64), want) << "in pieces";
          for (size_t room = 4; room <= 40; room += 2)
            EXPECT_EQ(through_iconv(to, src.name, in, in.size(), room), want) << "room " << room;
        }
      qel_iconv_close(held);
    }
}

// Between an 8-bit set and UTF-7, the characters written and read as themselves go 16 at a
// time, and a character encoded alone before one written as itself is written whole from the
// maps: runs of every length up to past two blocks, then a character of each kind after it
// (alone before a letter, a digit, "-", a space; two encoded in a row; "+"; ASCII that UTF-7
// encodes) or damage in the UTF-7 text; whole, in pieces and with every room.
TEST(converter_paths, utf7_stretches_end_anywhere) {
  const std::u32string kinds[] = {U"\u00e9x", U"\u00e95", U"\u00e9-", U"\u00e9 ", U"\u00e9\u00e8y",
                                  U"+x",      U"!x",      U"~x",      U"\u00e9",  U"a-b"};
  const std::string damage[] = {"+AOl-x", "+AOk\\x", "\\x", "+", "+AO", "+AOkA6", "\x80"};
  const std::u32string more = U"and some more: \u00e9t\u00e9, 42 (or so).";
  for (const char* set : {"iso-8859-1", "windows-1252", "cp037"}) {
    qel_iconv_t held = qel_iconv_open("unicode-1-1-utf-7", set);  // keeps the modules loaded
    if (held == reinterpret_cast<qel_iconv_t>(-1)) continue;      // a module not built here
    for (size_t run = 0; run <= 36; ++run)
      for (size_t tail = 0; tail < std::size(kinds) + std::size(damage); ++tail) {
        std::u32string head;
        for (size_t i = 0; i < run; ++i) head += i % 7 == 6 ? U' ' : char32_t('a' + i % 26);
        const bool damaged = tail >= std::size(kinds);
        if (!damaged) head += kinds[tail];
        const std::u32string rest = more.substr(0, run % more.size());
        SCOPED_TRACE(std::string(set) + ", run " + std::to_string(run) + ", tail " +
                     std::to_string(tail));
        for (int back = 0; back < 2; ++back) {
          if (damaged && !back) continue;
          const char* from = back ? "unicode-1-1-utf-7" : set;
          const char* to = back ? set : "unicode-1-1-utf-7";
          const std::string in =
              written(from, head, damaged ? damage[tail - std::size(kinds)] : "", rest);
          const outcome want = reference(to, from, in);
          EXPECT_EQ(through_iconv(to, from, in, in.size(), 1 << 12), want) << from;
          EXPECT_EQ(through_iconv(to, from, in, 1 + run % 11, 64), want) << from << " in pieces";
          for (size_t room = 6; room <= 40; ++room)
            EXPECT_EQ(through_iconv(to, from, in, in.size(), room), want)
                << from << ", room " << room;
        }
      }
    qel_iconv_close(held);
  }
}

}  // namespace
