// SPDX-License-Identifier: MIT
// The combining-diacritic sets against the system iconv: every byte and every two bytes read,
// every BMP value written, and a text of each language both ways, whole and a byte at a time;
// then the engine's own answers at the edges (a cut diacritic, a held base, no room).
#include <gtest/gtest.h>
#include <qeliconv/combining.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "instance.hpp"  // a scheme's record
#include "support/libc_iconv.hpp"

namespace {

// What a conversion gave: the output, and how it stopped (0, or the errno) and where.
struct outcome {
  std::string out;
  int err = 0;
  size_t at = 0;
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  os << '"';
  for (unsigned char c : o.out)
    os << "\\x"
       << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return os << "\" err " << o.err << " at " << o.at;
}

using conv_fn = size_t (*)(void*, char**, size_t*, char**, size_t*);

// Converts `in` in one call, or `step` > 0 bytes more a call, then flushes.
outcome run(conv_fn conv, void* cd, const std::string& in, size_t step = 0) {
  conv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string buf(in.size() * 8 + 64, '\0');
  char* op = buf.data();
  size_t ol = buf.size();
  outcome o;
  size_t pos = 0, fed = 0;  // fed: the end of what the calls were given
  while (pos < in.size()) {
    fed = step ? std::min(fed + step, in.size()) : in.size();
    char* ip = const_cast<char*>(in.data()) + pos;
    size_t il = fed - pos;
    size_t r = conv(cd, &ip, &il, &op, &ol);
    pos = fed - il;
    if (r == size_t(-1) && (errno != EINVAL || fed == in.size())) {
      o.err = errno;
      break;
    }
  }
  o.at = pos;
  // Flushed after an error too: a base held when an invalid byte follows comes out before
  // the error here, and only at the flush from the system's, which holds it past the error.
  conv(cd, nullptr, nullptr, &op, &ol);
  o.out.assign(buf.data(), op);
  return o;
}

size_t ours(void* cd, char** in, size_t* inleft, char** out, size_t* outleft) {
  return qel_iconv(static_cast<qel_iconv_t>(cd), in, inleft, out, outleft);
}

struct pair_of_converters {
  void* dec;
  void* enc;
};

struct sides {
  qel::test::libc_iconv sys;
  pair_of_converters theirs{}, mine{};
  bool open(const char* module, const char* system_name) {
    if (!sys.open) return false;
    theirs = {sys.open("UCS-4BE", system_name), sys.open(system_name, "UCS-4BE")};
    mine = {qel_iconv_open("ucs-4be", module), qel_iconv_open(module, "ucs-4be")};
    return theirs.dec != reinterpret_cast<void*>(-1) && theirs.enc != reinterpret_cast<void*>(-1);
  }
  ~sides() {
    for (void* cd : {theirs.dec, theirs.enc})
      if (cd && cd != reinterpret_cast<void*>(-1)) sys.close(cd);
    for (void* cd : {mine.dec, mine.enc})
      if (cd && cd != reinterpret_cast<void*>(-1)) qel_iconv_close(static_cast<qel_iconv_t>(cd));
  }
};

std::string be32(uint32_t u) { return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)}; }

struct set_case {
  const char* module;
  const char* system_name;  // every name of the system's that the module takes reads alike
};

const set_case cases[] = {
    {"iso-6937", "ISO_6937"},
    {"iso-6937", "ISO6937"},
    {"iso-6937", "ISO_6937:1992"},
    {"iso-6937", "ISO-IR-156"},
    {"iso-6937-2", "ISO_6937-2"},
    {"iso-6937-2", "ISO_6937-2:1983"},
    {"iso-6937-2", "ISO_69372"},
    {"iso-6937-2", "CSISO90"},
    {"iso-6937-2", "ISO-IR-90"},
    {"t.61-8bit", "T.61-8BIT"},
    {"t.61-8bit", "T.61"},
    {"t.61-8bit", "CSISO103T618BIT"},
    {"t.61-8bit", "ISO-IR-103"},
    {"ansi_x3.110-1983", "ANSI_X3.110-1983"},
    {"ansi_x3.110-1983", "ANSI_X3.110"},
    {"ansi_x3.110-1983", "CSA_T500-1983"},
    {"ansi_x3.110-1983", "CSA_T500"},
    {"ansi_x3.110-1983", "NAPLPS"},
    {"ansi_x3.110-1983", "CSISO99NAPLPS"},
    {"ansi_x3.110-1983", "ISO-IR-99"},
    {"tcvn5712-1", "TCVN5712-1"},
    {"tcvn5712-1", "TCVN"},
    {"tcvn5712-1", "TCVN-5712"},
    {"tcvn5712-1", "TCVN5712-1:1993"},
    {"windows-1258-iconv", "CP1258"},
    {"windows-1258-iconv", "WINDOWS-1258"},
    {"windows-1255-iconv", "CP1255"},
    {"windows-1255-iconv", "WINDOWS-1255"},
    {"windows-1255-iconv", "MS-HEBR"},
};

class combining_sets : public testing::TestWithParam<set_case> {};

// Every byte, and every byte after every byte, read alike: the value, the error and where.
TEST_P(combining_sets, every_two_byte_sequence_reads_as_the_system_reads_it) {
  sides s;
  if (!s.open(GetParam().module, GetParam().system_name)) GTEST_SKIP() << "no system iconv name";
  int differ = 0;
  for (unsigned a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b) {
      std::string in(1, char(a));
      if (b >= 0) in += char(b);
      outcome theirs = run(s.sys.conv, s.theirs.dec, in), mine = run(ours, s.mine.dec, in);
      if (theirs == mine || ++differ > 10) continue;
      ADD_FAILURE() << GetParam().module << " reads " << outcome{in} << " as " << mine
                    << ", the system's " << GetParam().system_name << " as " << theirs;
    }
  EXPECT_EQ(differ, 0);
}

// Every BMP value, and the first planes' edges, written alike, or refused by both.
TEST_P(combining_sets, every_value_is_written_as_the_system_writes_it) {
  sides s;
  if (!s.open(GetParam().module, GetParam().system_name)) GTEST_SKIP() << "no system iconv name";
  int differ = 0;
  for (uint32_t u = 0; u < 0x10010; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    outcome theirs = run(s.sys.conv, s.theirs.enc, be32(u)), mine = run(ours, s.mine.enc, be32(u));
    if (theirs == mine || ++differ > 10) continue;
    ADD_FAILURE() << GetParam().module << " writes U+" << std::hex << u << " as " << mine
                  << ", the system's " << GetParam().system_name << " as " << theirs;
  }
  EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(system, combining_sets, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<set_case>& i) {
                           std::string n = std::to_string(i.index) + "_" + i.param.system_name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Texts in the sets' languages, as UTF-8.
struct text_case {
  const char* module;
  const char* system_name;
  const char* utf8;
};

const text_case texts[] = {
    {"iso-6937", "ISO_6937",
     "Où qu'il aille, le garçon crée des mélodies : « Déjà vu » et l'été naïf. "
     "Größe, Übermaß, Äpfel — für Ökonomen. Łódź, Škoda, Ångström, Œuvre."},
    {"t.61-8bit", "T.61", "Le cœur a ses raisons ; à l'école, Müller lit « Ça va » à Zürich."},
    {"ansi_x3.110-1983", "ANSI_X3.110-1983", "Señor Núñez, ¿qué pasó? Crème brûlée à Göteborg."},
    {"iso-6937-2", "ISO_6937-2", "Ĉu vi parolas Esperanton? Ŝi manĝas ĉokoladon en Ĝenevo."},
    {"tcvn5712-1", "TCVN5712-1",
     "Tiếng Việt là ngôn ngữ của người Việt và là ngôn ngữ chính thức tại Việt Nam. "
     "Chữ Quốc ngữ dùng bảng chữ cái Latinh, thêm dấu thanh: à á ả ã ạ."},
    {"windows-1258-iconv", "CP1258",
     "Tiếng Việt là ngôn ngữ của người Việt và là ngôn ngữ chính thức tại Việt Nam. "
     "Hà Nội, Huế, Đà Nẵng, Thành phố Hồ Chí Minh; ỷ ỹ ỵ Ṍ ṏ."},
    {"windows-1255-iconv", "CP1255", "בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ. שַׁבָּת שָׁלוֹם, יִשְׂרָאֵל."},
};

class combining_texts : public testing::TestWithParam<text_case> {};

TEST_P(combining_texts, text_goes_both_ways_as_with_the_system_whole_and_a_byte_at_a_time) {
  const text_case& t = GetParam();
  qel::test::libc_iconv sys;
  if (!sys.open) GTEST_SKIP() << "no iconv(3)";
  void* to_theirs = sys.open(t.system_name, "UTF-8");
  void* from_theirs = sys.open("UTF-8", t.system_name);
  ASSERT_NE(to_theirs, reinterpret_cast<void*>(-1));
  qel_iconv_t to_mine = qel_iconv_open(t.module, "utf-8");
  qel_iconv_t from_mine = qel_iconv_open("utf-8", t.module);
  ASSERT_NE(to_mine, reinterpret_cast<qel_iconv_t>(-1));
  outcome bytes = run(sys.conv, to_theirs, t.utf8);
  ASSERT_EQ(bytes.err, 0) << "the system cannot write the text";
  EXPECT_GT(bytes.out.size(), 0u);
  for (size_t step : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
    EXPECT_EQ(run(ours, to_mine, t.utf8, step), bytes) << "written " << step << " bytes a call";
    outcome back = run(ours, from_mine, bytes.out, step);
    EXPECT_EQ(back, run(sys.conv, from_theirs, bytes.out, step)) << "read " << step << " a call";
    // Read back, the text is the system's reading (CP1255 gives the presentation forms), and
    // that is written as the same bytes again.
    EXPECT_EQ(run(ours, to_mine, back.out, step).out, bytes.out)
        << "rewritten " << step << " a call";
  }
  sys.close(to_theirs);
  sys.close(from_theirs);
  qel_iconv_close(to_mine);
  qel_iconv_close(from_mine);
}

INSTANTIATE_TEST_SUITE_P(system, combining_texts, testing::ValuesIn(texts),
                         [](const testing::TestParamInfo<text_case>& i) {
                           std::string n = i.param.module;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Each description's facts, counted from the sources rather than from the generator: the
// bytes that read as a character alone and the diacritic bytes (the system iconv's readings of
// each byte), the pairs it reads as one character (the system's two-byte readings; CP1255's
// four three-byte ones too) and the values it writes (the system's writes of the BMP;
// iso-6937-2-add: its charmap's lines).
TEST(combining_facts, every_description_has_the_counts_of_its_set) {
  const struct {
    const char* module;
    uint32_t order, singles, diacritics, pairs, writes;
  } rows[] = {
      {"iso-6937", COMBINING_MARK_FIRST, 233, 15, 165, 398},
      {"iso-6937-2", COMBINING_MARK_FIRST, 231, 15, 166, 394},
      {"iso-6937-2-add", COMBINING_MARK_FIRST, 233, 15, 165, 398},
      {"t.61-8bit", COMBINING_MARK_FIRST, 205, 15, 165, 370},
      {"ansi_x3.110-1983", COMBINING_MARK_FIRST, 236, 15, 165, 401},
      {"tcvn5712-1", COMBINING_MARK_AFTER, 256, 0, 184, 312},
      {"windows-1258-iconv", COMBINING_MARK_AFTER, 247, 0, 198, 430},
      {"windows-1255-iconv", COMBINING_MARK_AFTER, 233, 0, 36, 267},
  };
  for (const auto& r : rows) {
    ces_instance* ces = nullptr;
    ASSERT_EQ(qel_iconv_ces_open(r.module, &ces), 0) << r.module;
    const auto& s = *static_cast<const combining_scheme*>(qel::host::ops_of(ces)->extra);
    uint32_t singles = 0, diacritics = 0;
    for (int b = 0; b < 256; ++b) {
      singles += s.bytes[b] != COMBINING_INVALID && s.bytes[b] != COMBINING_DIACRITIC;
      diacritics += s.bytes[b] == COMBINING_DIACRITIC;
    }
    EXPECT_EQ(s.order, r.order) << r.module;
    EXPECT_EQ(singles, r.singles) << r.module;
    EXPECT_EQ(diacritics, r.diacritics) << r.module;
    EXPECT_EQ(s.pair_count, r.pairs) << r.module;
    EXPECT_EQ(s.write_count, r.writes) << r.module;
    qel_iconv_ces_close(ces);
  }
}

// The set with no system iconv name, iso-6937-2-add, against its charmap: every line of it
// read as the charmap has it and written as its bytes, the lone diacritics (the charmap's "not
// a real character") excepted; and nothing else read.
TEST(combining_charmap, iso_6937_2_add_reads_and_writes_every_line_of_its_charmap) {
  FILE* p = popen("gzip -dc /usr/share/i18n/charmaps/ISO_6937-2-ADD.gz 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  std::map<std::string, uint32_t> lines;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    unsigned u, a, b;
    int n = 0;
    if (std::strstr(line, "not a real character")) continue;
    if (std::sscanf(line, "<U%4X> /x%2x/x%2x%n", &u, &a, &b, &n) == 3 && n)
      lines[{char(a), char(b)}] = u;
    else if (std::sscanf(line, "<U%4X> /x%2x", &u, &a) == 2)
      lines[std::string(1, char(a))] = u;
  }
  pclose(p);
  if (lines.empty()) GTEST_SKIP() << "no charmap ISO_6937-2-ADD";
  EXPECT_GT(lines.size(), 390u);
  qel_iconv_t dec = qel_iconv_open("ucs-4be", "iso-6937-2-add");
  qel_iconv_t enc = qel_iconv_open("iso-6937-2-add", "ucs-4be");
  for (unsigned a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b) {
      std::string in(1, char(a));
      if (b >= 0) in += char(b);
      auto listed = lines.find(in);
      outcome got = run(ours, dec, in);
      if (listed != lines.end()) {
        EXPECT_EQ(got, (outcome{be32(listed->second), 0, in.size()})) << outcome{in};
        EXPECT_EQ(run(ours, enc, be32(listed->second)).out, in) << outcome{in};
      } else if (b < 0 || !lines.count(in.substr(0, 1))) {
        EXPECT_NE(got.err, 0) << outcome{in} << " is not in the charmap, yet reads";
      }
    }
  qel_iconv_close(dec);
  qel_iconv_close(enc);
}

outcome convert(const char* to, const char* from, const std::string& in, unsigned flags) {
  qel_iconv_t cd = qel_iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<qel_iconv_t>(-1));
  std::string buf(64, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  outcome o;
  if (qel_iconv_ex(cd, &ip, &il, &op, &ol, flags, nullptr) == size_t(-1)) o.err = errno;
  o.at = in.size() - il;
  o.out.assign(buf.data(), op);
  qel_iconv_close(cd);
  return o;
}

// The edges no system comparison shows: what is left in the input, and what the flags drop.
TEST(combining_engine, cut_diacritics_bad_pairs_and_held_bases) {
  const unsigned end = QEL_ICONV_END_OF_INPUT;
  const unsigned skip = QEL_ICONV_SKIP_INVALID | end;
  struct row {
    const char* from;
    std::string in;
    unsigned flags;
    outcome want;
  } rows[] = {
      // A diacritic at the end waits for its letter; at the end of all input -c drops it.
      {"iso-6937", "e\xC2", 0, {"e", EINVAL, 1}},
      {"iso-6937", "e\xC2", skip, {"e", 0, 2}},
      // A diacritic before a byte it does not combine with is invalid alone; the byte after
      // it is read again (the system's -c drops both).
      {"iso-6937",
       "\xC2"
       "1e",
       0,
       {"", EILSEQ, 0}},
      {"iso-6937",
       "\xC2"
       "1e",
       skip,
       {"1e", 0, 3}},
      {"iso-6937",
       "\xC2\xC2"
       "e",
       skip,
       {"\xC3\xA9", 0, 3}},
      // A diacritic that combines with nothing (the system's 0xC9) and a spacing accent.
      {"iso-6937",
       "\xC9"
       "a\xC2 ",
       skip,
       {"a\xC2\xB4", 0, 4}},
      // A base at the end is held, and comes out at the end of the text.
      {"windows-1258-iconv", "a", 0, {"", 0, 1}},
      {"windows-1258-iconv", "a", end, {"a", 0, 1}},
      {"windows-1258-iconv", "a\xEC\xEC", end, {"\xC3\xA1\xCC\x81", 0, 3}},
      {"windows-1255-iconv", "\xF9\xD1\xCC", end, {"\xEF\xAC\xAC", 0, 3}},
      // A mark alone is a character of its own.
      {"tcvn5712-1", "\xB3", end, {"\xCC\x81", 0, 1}},
  };
  for (const row& r : rows)
    EXPECT_EQ(convert("utf-8", r.from, r.in, r.flags), r.want) << r.from << " " << outcome{r.in};
}

// A held base that the output has no room for stays held until there is room; one the target
// cannot write is the error of the flush, or is dropped under -c.
TEST(combining_engine, a_held_base_waits_for_room_and_meets_the_fallbacks) {
  qel_iconv_t cd = qel_iconv_open("utf-16le", "windows-1258-iconv");
  char in[] = "a";
  char* ip = in;
  size_t il = 1;
  char out[4];
  char* op = out;
  size_t ol = 1;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, E2BIG);
  ol = 4;
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, op), std::string("a\0", 2));
  qel_iconv_close(cd);

  // At the flush: the error, with the letter still held; dropped under the flush's flags.
  cd = qel_iconv_open("ascii", "windows-1258-iconv");
  char viet[] = "x\xC3";
  ip = viet;
  il = 2;
  op = out;
  ol = sizeof out;
  EXPECT_EQ(qel_iconv(cd, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(qel_iconv(cd, nullptr, nullptr, &op, &ol), size_t(-1));
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(qel_iconv_ex(cd, nullptr, nullptr, &op, &ol, QEL_ICONV_SKIP_UNMAPPED, nullptr), 0u);
  EXPECT_EQ(std::string(out, op), "x");
  qel_iconv_close(cd);

  EXPECT_EQ(convert("ascii", "windows-1258-iconv", "x\xC3", QEL_ICONV_END_OF_INPUT),
            (outcome{"x", EILSEQ, 2}));
  EXPECT_EQ(convert("ascii", "windows-1258-iconv", "x\xC3",
                    QEL_ICONV_END_OF_INPUT | QEL_ICONV_SKIP_UNMAPPED),
            (outcome{"x", 0, 2}));
}

}  // namespace
