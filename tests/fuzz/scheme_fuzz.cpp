// SPDX-License-Identifier: MIT
// One scheme's decoder and encoder, fed arbitrary bytes, through the per-character API.
// Built three times: over the table sets (through _direct_ccs), the scheme modules, and
// the schemes of the host's EUC and ISO 2022 engines (FUZZ_GROUP).
//
// Input: NAME NUL, a control byte, then the bytes. Checked:
//   decode: never consumes more than it was given (the bytes end where their allocation
//     ends, so a read past them is AddressSanitizer's), consumes nothing exactly when it
//     answers UCS_NO_CHAR (and then answers the same again) or gives the first of two values
//     (module.h's second-value rule: the next answer consumes), and decodes the same whether
//     the input comes whole or cut in two (at a place the control byte picks) or after reset;
//   encode: each value tried with room 0, 1, 2, ...: an answer 0 or -1 leaves output, pointer,
//     room and state block as they were; the first success uses exactly its room; nothing is
//     written past the room; a value the scheme decoded is one it can encode;
//   decode after encode gives each value back, apart from the exceptions the inverse rule
//     lists (the catalogue's one-way entries); the slots' UCS_STATE_ONLY answers carry no
//     value.
// The values encoded are those decoded, or (control bit 0) arbitrary values from the input.
#include <qeliconv/gb18030.h>
#include <qeliconv/iso2022.h>
#include <qeliconv/leadtrail.h>
#include <qeliconv/sosi.h>

#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "internal.hpp"  // the tables a scheme needs

namespace {

struct decoded {
  uint32_t value;
  uint32_t used;
  bool operator==(const decoded&) const = default;
};

std::string show(const std::string& name, const std::vector<decoded>& a, size_t i) {
  std::string s = name + " at step " + std::to_string(i) + ":";
  for (size_t k = i > 3 ? i - 3 : 0; k < a.size() && k < i + 3; ++k)
    s += " " + fuzz::hex(a[k].value) + "/" + std::to_string(a[k].used);
  return s;
}

// An exact-size heap copy, so that AddressSanitizer sees a read past its end.
std::unique_ptr<unsigned char[]> copy(const unsigned char* p, size_t n) {
  std::unique_ptr<unsigned char[]> c(new unsigned char[n ? n : 1]);
  if (n) std::memcpy(c.get(), p, n);
  return c;
}

// Decodes from [pos, n) of `buf` until the bytes end or the decoder asks for more.
void decode_run(ces_instance* ces, const std::string& name, const unsigned char* buf, size_t n,
                size_t& pos, std::vector<decoded>& out) {
  for (;;) {
    const unsigned char* start = buf + pos;
    const uint32_t given = uint32_t(n - pos);
    const unsigned char* p = start;
    uint32_t left = given;
    const uint32_t u = fuzz::slot_decode(ces, &p, &left);
    FUZZ_CHECK(left <= given, name + ": count grew");
    const uint32_t used = given - left;
    FUZZ_CHECK(p == start + used, name + ": pointer and count disagree");
    if (u == UCS_NO_CHAR) {
      FUZZ_CHECK(used == 0, name + ": UCS_NO_CHAR consumed " + std::to_string(used));
      const fuzz::state_copy after = fuzz::state_of(ces);
      const uint32_t again = fuzz::slot_decode(ces, &p, &left);
      FUZZ_CHECK(again == UCS_NO_CHAR && left == given && fuzz::state_of(ces) == after,
                 name + ": UCS_NO_CHAR not answered again the same way");
      return;
    }
    // A value that consumes nothing is one of several of the same bytes: of two, or of up
    // to four where the decoder holds values (tscii), which also gives held ones so.
    size_t unconsumed = 0;
    for (size_t k = out.size(); k > 0 && out[k - 1].used == 0; --k) ++unconsumed;
    FUZZ_CHECK(used > 0 || (u != UCS_BAD_CHAR && unconsumed < (fuzz::holds_values(ces) ? 4u : 1u)),
               name + ": answer " + fuzz::hex(u) + " consumed nothing");
    out.push_back({u, used});
    pos += used;
  }
}

struct instances {
  ces_instance* dec = nullptr;
  ces_instance* enc = nullptr;
  ces_instance* check = nullptr;
};

instances& open(const std::string& name) {
  // Open for the life of the process (loading is slow), never destroyed: the leak check at
  // exit comes after static destructors.
  static auto* cache = new std::map<std::string, instances>;
  instances& in = (*cache)[name];
  if (!in.dec) {
    for (ces_instance** c : {&in.dec, &in.enc, &in.check})
      if (qel_iconv_ces_open(name.c_str(), c) != 0) fuzz::fail("the set opens", name);
  }
  qel_iconv_ces_reset(in.dec);
  qel_iconv_ces_reset(in.enc);
  qel_iconv_ces_reset(in.check);
  return in;
}

// A lead/trail scheme reads values it never writes (Shift_JIS's user-defined area, what Big5
// has only below 0xA140, the second values of its pairs) and writes values as bytes that read
// as others (its write-only singles and aliases). Its record says which; gb18030 and gbk
// (whose record begins with one) write their aliases so too. iso-2022-jp writes its
// half-width katakana and U+2212 as other values' codes, and an ISO 2022 set's rules name the
// values it writes one way.
struct one_way_values {
  std::set<uint32_t> read_only, written_otherwise;
};
const one_way_values& leadtrail_one_way(ces_instance* ces, const std::string& name) {
  static auto* cache = new std::map<std::string, one_way_values>;
  auto found = cache->find(name);
  if (found != cache->end()) return found->second;
  one_way_values& w = (*cache)[name];
  auto decode = qel::host::ops_of(ces)->decode;
  if (decode == &qel_iconv_iso2022jp_convert_to_ucs) {
    for (uint32_t u = 0xFF61; u <= 0xFF9F; ++u) w.written_otherwise.insert(u);
    w.written_otherwise.insert(0x2212);
  }
  if (decode == &qel_iconv_iso2022_convert_to_ucs) {
    // A set's rules may write values by codes that read as others (iso2022_set_rules).
    for (const module_need* n = ces->module->record->needs; n && (n->name || n->extra); ++n) {
      const auto* d = static_cast<const iso2022_designation*>(n->extra);
      if (!d || !(d->shift & ISO2022_RULES)) continue;
      const auto* r = static_cast<const iso2022_set_rules*>(n->extra);
      for (uint32_t k = 0; k < r->one_way_count; ++k) w.written_otherwise.insert(r->one_way[k].ucs);
    }
  }
  if (decode == &qel_iconv_sosi_convert_to_ucs) {
    // An SO/SI scheme writes some values by a code that reads as another (its `encodes`), and
    // reads the values of its two-value pairs, the second of which it may not write alone.
    const auto& s = *static_cast<const sosi_scheme*>(qel::host::ops_of(ces)->extra);
    const auto& index = *static_cast<const pointer_table*>(qel::host::need_table(ces, 0)->to_ucs);
    for (uint32_t i = 0; i < s.encode_count; ++i)
      if (index.to_ucs[s.encodes[i].pointer] != s.encodes[i].ucs)
        w.written_otherwise.insert(s.encodes[i].ucs);
    std::set<uint32_t> writable(index.to_ucs, index.to_ucs + index.count);
    for (uint32_t i = 0; i < s.pair_count; ++i)
      for (uint32_t u : {s.pairs[i].first, s.pairs[i].second})
        if (!writable.count(u)) w.read_only.insert(u);
    return w;
  }
  if (decode != &qel_iconv_leadtrail_convert_to_ucs && decode != &qel_iconv_gb18030_convert_to_ucs)
    return w;
  const auto& s = *static_cast<const leadtrail_scheme*>(qel::host::ops_of(ces)->extra);
  const auto& index = *static_cast<const pointer_table*>(qel::host::need_table(ces, 0)->to_ucs);
  std::set<uint32_t> writable;
  for (uint32_t p = 0; p < index.count; ++p) {
    uint32_t u = index.to_ucs[p];
    if (u == UCS_BAD_CHAR) continue;
    if (p - s.excluded_first >= s.excluded_count)
      writable.insert(u);
    else
      w.read_only.insert(u);
  }
  for (uint32_t k = 0; k < s.private_count; ++k) w.read_only.insert(s.private_ucs + k);
  for (uint32_t i = 0; i < s.pair_count; ++i)
    w.read_only.insert({s.pairs[i].first, s.pairs[i].second});
  for (uint32_t u : writable) w.read_only.erase(u);
  for (uint32_t i = 0; i < s.single_count; ++i)
    if (s.singles[i].direction == LEADTRAIL_WRITE_ONLY)
      for (uint32_t k = 0; k < s.singles[i].count; ++k)
        w.written_otherwise.insert(s.singles[i].ucs + k);
  for (uint32_t i = 0; i < s.alias_count; ++i) w.written_otherwise.insert(s.aliases[i].ucs);
  return w;
}

// gbk reads the four-byte codes, which it never writes.
bool reads_four_bytes_only(ces_instance* ces) {
  const scheme_ops* ops = qel::host::ops_of(ces);
  return ops->decode == &qel_iconv_gb18030_convert_to_ucs &&
         !static_cast<const gb18030_scheme*>(ops->extra)->writes_four_bytes;
}

// A joining lead/trail scheme (big5-hkscs, the JIS X 0213 sets) holds a letter that may join
// the next value and writes it before a value it cannot write (module.h); the values are tried
// one by one from a flushed state here, so that the checks below hold for every answer.
bool composes(ces_instance* ces) {
  const scheme_ops* ops = qel::host::ops_of(ces);
  return ops->open == &qel_iconv_leadtrail_open_extended &&
         static_cast<const leadtrail_extended*>(ops->extra)->joins;
}

// Encodes `u` with the least room it takes; -1, or 1 with its bytes appended to `out`.
int encode_tight(ces_instance* ces, const std::string& name, uint32_t u, std::string& out) {
  constexpr size_t guard = 16;
  for (uint32_t room = 0; room <= 64; ++room) {
    std::vector<unsigned char> buf(room + guard, 0xA5);
    unsigned char* p = buf.data();
    uint32_t left = room;
    const fuzz::state_copy before = fuzz::state_of(ces);
    const int r = qel_iconv_ces_encode(ces, u, &p, &left);
    const std::string what = name + " encoding " + fuzz::hex(u) + " with room " +
                             std::to_string(room) + ": answer " + std::to_string(r);
    for (size_t i = room; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == 0xA5, what + ", wrote past");
    if (r == -1 && p != buf.data()) {
      // A character held back goes out before the -1 (module.h): what the flush would have
      // written from the state before, but for what the flush writes after it (an ISO 2022
      // writer's return to ASCII), which the flush writes from the state after; the two
      // flushes end in the same state.
      const fuzz::state_copy after = fuzz::state_of(ces);
      const std::string held(reinterpret_cast<char*>(buf.data()), size_t(p - buf.data()));
      FUZZ_CHECK(left == room - held.size(), what + ", pointer and room");
      auto flush_from = [&](const fuzz::state_copy& from, fuzz::state_copy* ends) {
        if (!from.bytes.empty()) std::memcpy(ces->state, from.bytes.data(), from.bytes.size());
        unsigned char flushed[64];
        unsigned char* f = flushed;
        uint32_t f_left = sizeof flushed;
        FUZZ_CHECK(qel_iconv_ces_encode(ces, UCS_NO_CHAR, &f, &f_left) == 1, what + ", flush");
        *ends = fuzz::state_of(ces);
        return std::string(reinterpret_cast<char*>(flushed), size_t(f - flushed));
      };
      fuzz::state_copy from_before, from_after;
      const std::string whole = flush_from(before, &from_before);
      const std::string rest = flush_from(after, &from_after);
      FUZZ_CHECK(whole == held + rest && from_before == from_after,
                 what + ", wrote other than the held character");
      if (!after.bytes.empty()) std::memcpy(ces->state, after.bytes.data(), after.bytes.size());
      out += held;
      return -1;
    }
    if (r == 0 || r == -1) {
      FUZZ_CHECK(p == buf.data() && left == room, what + ", pointer or room moved");
      for (unsigned char b : buf) FUZZ_CHECK(b == 0xA5, what + ", wrote");
      FUZZ_CHECK(fuzz::state_of(ces) == before, what + ", state changed");
      if (r == -1) return -1;
      continue;
    }
    FUZZ_CHECK(r == 1, what);
    FUZZ_CHECK(left <= room && p == buf.data() + (room - left), what + ", pointer and room");
    FUZZ_CHECK(left == 0, what + ", did not use all the room it asked for");
    out.append(reinterpret_cast<char*>(buf.data()), room);
    return 1;
  }
  fuzz::fail("a value fits in 64 bytes", name + " " + fuzz::hex(u));
}

// A value the combining engine wrote as `code`: the code alone, to the end of the text (a
// null input), reads as one value, which writes as the same code (U+1FEE reads back as U+0385,
// whose code it is).
void check_alone(instances& in, const std::string& name, uint32_t u, const std::string& code) {
  qel_iconv_ces_reset(in.check);
  std::unique_ptr<unsigned char[]> c =
      copy(reinterpret_cast<const unsigned char*>(code.data()), code.size());
  std::vector<decoded> back;
  size_t end = 0;
  decode_run(in.check, name, c.get(), code.size(), end, back);
  const unsigned char* none = nullptr;
  uint32_t zero = 0;
  back.push_back({fuzz::slot_decode(in.check, &none, &zero), 0});
  std::erase_if(
      back, [](const decoded& d) { return d.value == UCS_STATE_ONLY || d.value == UCS_NO_CHAR; });
  FUZZ_CHECK(end == code.size() && back.size() == 1,
             name + ": " + fuzz::hex(u) + " does not read back as one value");
  std::string again;
  qel_iconv_ces_reset(in.enc);
  FUZZ_CHECK(encode_tight(in.enc, name, back[0].value, again) == 1 &&
                 encode_tight(in.enc, name, UCS_NO_CHAR, again) == 1 && again == code,
             name + ": " + fuzz::hex(u) + " reads back as " + fuzz::hex(back[0].value) +
                 ", written otherwise");
  qel_iconv_ces_reset(in.check);
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = fuzz::sets_of(FUZZ_GROUP);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name;
  if (!fuzz::take_name(data, size, names(), &name) || size == 0) return 0;
  const unsigned ctl = data[0];
  ++data;
  --size;
  instances& in = open(name);

  // Whole input at once.
  std::unique_ptr<unsigned char[]> whole = copy(data, size);
  std::vector<decoded> steps;
  size_t pos = 0;
  decode_run(in.dec, name, whole.get(), size, pos, steps);
  {
    const unsigned char* p = whole.get() + size;
    uint32_t left = 0;
    FUZZ_CHECK(fuzz::slot_decode(in.dec, &p, &left) == UCS_NO_CHAR,
               name + ": no input, yet a character");
  }

  // After reset, the input cut in two; the first part ends where its allocation does.
  qel_iconv_ces_reset(in.dec);
  const size_t cut = size ? (ctl >> 1) * size / 127 % (size + 1) : 0;
  std::unique_ptr<unsigned char[]> head = copy(data, cut);
  std::vector<decoded> split;
  size_t at = 0;
  decode_run(in.dec, name, head.get(), cut, at, split);
  decode_run(in.dec, name, whole.get(), size, at, split);
  FUZZ_CHECK(at == pos, name + ": cut after byte " + std::to_string(cut) + " stops elsewhere");
  // A decoder that holds values (the combining engine's base, tscii's vowel sign before its
  // consonant) consumes what the bytes end after (UCS_STATE_ONLY) and gives it with what the
  // next bytes make of it: the same values, read in other steps.
  if (fuzz::holds_values(in.dec)) {
    auto values_of = [](std::vector<decoded>& d) {
      std::erase_if(d, [](const decoded& x) { return x.value == UCS_STATE_ONLY; });
      for (decoded& x : d) x.used = 0;
    };
    values_of(steps);
    values_of(split);
  }
  for (size_t i = 0; i < steps.size() || i < split.size(); ++i)
    FUZZ_CHECK(i < steps.size() && i < split.size() && steps[i] == split[i],
               show(name, steps, i) + " / cut after byte " + std::to_string(cut) + ":" +
                   show(name, split, i).substr(name.size()));

  // The values to encode.
  std::vector<uint32_t> values;
  const bool arbitrary = ctl & 1;
  if (arbitrary) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
      uint32_t v;
      std::memcpy(&v, data + i, 4);
      static constexpr uint32_t masks[4] = {0x7F, 0xFFFF, 0x1FFFFF, 0xFFFFFFFF};
      values.push_back(v & masks[v >> 30]);
    }
  } else {
    for (const decoded& d : steps)
      if (d.value != UCS_BAD_CHAR && d.value != UCS_NO_CHAR && d.value != UCS_STATE_ONLY)
        values.push_back(d.value);
  }

  // The decoders that hold values read some values their encoders do not write alone (the
  // combining engine's extra pairs, tscii's virama), and values written one after another may
  // read back otherwise (a letter, then a mark, as one; tscii's vowel sign, then a consonant,
  // in the other order): each value is read back from its own bytes instead, written alone to
  // the end of a text (the writer may hold it until then).
  const bool combining = fuzz::holds_values(in.enc);
  const one_way_values& one_way = leadtrail_one_way(in.enc, name);
  const auto& exceptions = fuzz::encode_exceptions();
  const auto rules = exceptions.find(name);
  std::string bytes;
  std::vector<uint32_t> written;  // what reading `bytes` must give, UCS_BAD_CHAR for any
  const bool flush_each = composes(in.enc);
  for (uint32_t u : values) {
    if (u == UCS_NO_CHAR) continue;
    if (flush_each)
      FUZZ_CHECK(encode_tight(in.enc, name, UCS_NO_CHAR, bytes) == 1, name + ": flush refused");
    const size_t before = bytes.size();
    if (combining) qel_iconv_ces_reset(in.enc);
    int r = encode_tight(in.enc, name, u, bytes);
    if (combining && r == 1 && encode_tight(in.enc, name, UCS_NO_CHAR, bytes) != 1)
      fuzz::fail("the flush succeeds", name);
    FUZZ_CHECK(r == 1 || arbitrary || one_way.read_only.count(u) || reads_four_bytes_only(in.enc) ||
                   combining,
               name + ": cannot encode " + fuzz::hex(u) + ", which it read");
    if (r != 1) continue;
    if (combining) {
      check_alone(in, name, u, bytes.substr(before));
      continue;
    }
    uint32_t expect = one_way.written_otherwise.count(u) ? UCS_BAD_CHAR : u;
    if (rules != exceptions.end()) {
      auto e = rules->second.find(u);
      if (e != rules->second.end()) {
        // Written as the listed code, which may read back as another value.
        std::string code = bytes.substr(before);
        uint32_t c = 0;
        for (unsigned char b : code) c = c << 8 | b;
        FUZZ_CHECK(c == e->second, name + ": " + fuzz::hex(u) + " written as " + fuzz::hex(c));
        expect = UCS_BAD_CHAR;
      }
    }
    written.push_back(expect);
  }
  FUZZ_CHECK(encode_tight(in.enc, name, UCS_NO_CHAR, bytes) == 1, name + ": flush refused");
  if (combining) return 0;

  std::unique_ptr<unsigned char[]> enc =
      copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::vector<decoded> back;
  size_t end = 0;
  decode_run(in.check, name, enc.get(), bytes.size(), end, back);
  FUZZ_CHECK(end == bytes.size(), name + ": its own output ends inside a character");
  std::erase_if(back, [](const decoded& d) { return d.value == UCS_STATE_ONLY; });
  FUZZ_CHECK(back.size() == written.size(), name + ": " + std::to_string(written.size()) +
                                                " values encoded, " + std::to_string(back.size()) +
                                                " read back");
  for (size_t i = 0; i < back.size(); ++i)
    FUZZ_CHECK(written[i] == UCS_BAD_CHAR || back[i].value == written[i],
               name + ": " + fuzz::hex(written[i]) + " read back as " + fuzz::hex(back[i].value));
  return 0;
}
