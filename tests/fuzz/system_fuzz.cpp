// SPDX-License-Identifier: MIT
// qel_iconv against the system's iconv(3), for every module with a name that host/aliases.inc
// gives as the system iconv's: such a name means exactly the module's mapping, so the two must
// agree on the output, on the error (EILSEQ, EINVAL or none) and on where in the input it
// stopped, whatever the bytes.
//
// Input: MODULE NUL (or a byte picking one), a mode byte, then the text. Mode bit 0: the
// module is the target (from UTF-8) instead of the source (to UTF-8), and the text is read as
// little-endian 16-bit values, each written as the UTF-8 of that character; bit 1: the same
// for text to UTF-8, which is otherwise the bytes as they are.
//
// The pairs come from host/aliases.inc as it stands, and from the schemes' names lists (one
// name a line, origin in a comment, as schemes/cp932.cpp has them), so a name added there with
// the origin "iconv" is fuzzed here with no change to this file; a module the comparison
// cannot hold for goes in `differs` below, with the reason.
#include <iconv.h>

#include <cerrno>
#include <filesystem>

#include "fuzz_support.hpp"

namespace {

// Modules whose system namesake agrees code for code but may still answer differently.
const std::set<std::string> differs = {
    // Several encodings are right for one text (where runs open and close), and the system
    // decoder takes bytes outside runs that this one refuses on purpose.
    "unicode-1-1-utf-7",
};

struct pair_names {
  std::string module, system;
};

// module -> the first of its names that the system's iconv(3) opens.
const std::vector<pair_names>& pairs() {
  static const auto out = [] {
    std::vector<std::pair<std::string, std::string>> named;  // {name, module}
    std::ifstream f(QEL_SOURCE_DIR "/host/aliases.inc");
    if (!f) fuzz::fail("host/aliases.inc is readable", QEL_SOURCE_DIR);
    for (std::string line; std::getline(f, line);) {
      // {"NAME", "MODULE"}, /* ORIGINS */
      size_t a = line.find("{\""), b = line.find("\", \""), c = line.find("\"}");
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
      if (line.find("iconv", c) == std::string::npos) continue;
      named.emplace_back(line.substr(a + 2, b - a - 2), line.substr(b + 4, c - b - 4));
    }
    for (const auto& e : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/schemes")) {
      if (e.path().extension() != ".cpp") continue;
      std::ifstream src(e.path());
      for (std::string line; std::getline(src, line);) {
        // "NAME" /* ORIGINS */,
        size_t a = line.find_first_not_of(' '), b = line.find("\" /* ");
        if (a == std::string::npos || line[a] != '"' || b == std::string::npos || b <= a) continue;
        if (line.find("iconv", b) == std::string::npos) continue;
        named.emplace_back(line.substr(a + 1, b - a - 1), e.path().stem().string());
      }
    }
    std::vector<pair_names> v;
    std::set<std::string> done;
    for (const auto& [name, module] : named) {
      if (done.count(module) || differs.count(module)) continue;
      iconv_t to = iconv_open("UTF-8", name.c_str()), from = iconv_open(name.c_str(), "UTF-8");
      bool opens = to != iconv_t(-1) && from != iconv_t(-1);
      if (to != iconv_t(-1)) iconv_close(to);
      if (from != iconv_t(-1)) iconv_close(from);
      qel_iconv_t q = qel_iconv_open("utf-8", module.c_str());
      if (q == reinterpret_cast<qel_iconv_t>(-1)) continue;  // not built here
      qel_iconv_close(q);
      if (!opens) continue;
      done.insert(module);
      v.push_back({module, name});
    }
    if (v.size() < 20) fuzz::fail("the system iconv opens the alias names", "aliases.inc");
    return v;
  }();
  return out;
}

struct outcome {
  std::string out;
  int err = 0;
  size_t pos = 0;
  bool operator==(const outcome&) const = default;
};

std::string describe(const outcome& o) {
  std::string s = "err " + std::to_string(o.err) + " at " + std::to_string(o.pos) + ", out";
  for (unsigned char c : o.out.substr(0, 48)) s += " " + fuzz::hex(c);
  return s;
}

// One call with ample room, then the end-of-text call, as an iconv(3) program makes them.
// Ample: a TSCII byte is up to four characters, twelve bytes of UTF-8.
template <class Conv>
outcome run(Conv conv, const std::string& text) {
  outcome o;
  std::string in = text, buf(12 * text.size() + 64, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  if (conv(&ip, &il, &op, &ol) == size_t(-1)) o.err = errno;
  o.pos = in.size() - il;
  if (!o.err && conv(nullptr, nullptr, &op, &ol) == size_t(-1)) o.err = -errno;
  o.out.assign(buf.data(), buf.size() - ol);
  return o;
}

std::string utf8_of_units(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t u = p[i] | uint32_t(p[i + 1]) << 8;
    // No surrogate is a character, and the UTF-8 reader here refuses U+FFFE and U+FFFF.
    if ((u >= 0xD800 && u < 0xE000) || u >= 0xFFFE) u = 0x20;
    if (u < 0x80) {
      s += char(u);
    } else if (u < 0x800) {
      s += char(0xC0 | u >> 6);
      s += char(0x80 | (u & 0x3F));
    } else {
      s += char(0xE0 | u >> 12);
      s += char(0x80 | (u >> 6 & 0x3F));
      s += char(0x80 | (u & 0x3F));
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> modules = [] {
    fuzz::pin_modules();
    std::vector<std::string> m;
    for (const pair_names& p : pairs()) m.push_back(p.module);
    return m;
  }();
  std::string module;
  if (!fuzz::take_name(data, size, modules, &module) || size < 1) return 0;
  const unsigned mode = data[0];
  ++data;
  --size;
  std::string system;
  for (const pair_names& p : pairs())
    if (p.module == module) system = p.system;
  const bool to_module = mode & 1;
  // UTF-8 is only the other side: the two readers differ on ill-formed UTF-8 (the system's
  // still knows five- and six-byte forms), so text to the module is always well-formed.
  const std::string text = (to_module || (mode & 2))
                               ? utf8_of_units(data, size)
                               : std::string(reinterpret_cast<const char*>(data), size);

  const std::string qel_to = to_module ? module : "utf-8", qel_from = to_module ? "utf-8" : module;
  const std::string sys_to = to_module ? system : "UTF-8", sys_from = to_module ? "UTF-8" : system;
  // Opened once per pair, and reset before each input, as iconv(3) programs reuse them.
  static auto* cache = new std::map<std::pair<std::string, bool>, std::pair<qel_iconv_t, iconv_t>>;
  auto [it, fresh] = cache->try_emplace({module, to_module});
  qel_iconv_t& q = it->second.first;
  iconv_t& s = it->second.second;
  if (fresh) {
    q = qel_iconv_open(qel_to.c_str(), qel_from.c_str());
    s = iconv_open(sys_to.c_str(), sys_from.c_str());
    if (q == reinterpret_cast<qel_iconv_t>(-1) || s == iconv_t(-1))
      fuzz::fail("both sides open", qel_from + " to " + qel_to);
  }
  qel_iconv(q, nullptr, nullptr, nullptr, nullptr);
  iconv(s, nullptr, nullptr, nullptr, nullptr);
  const outcome ours = run(
      [&](char** ip, size_t* il, char** op, size_t* ol) { return qel_iconv(q, ip, il, op, ol); },
      text);
  const outcome theirs = run(
      [&](char** ip, size_t* il, char** op, size_t* ol) { return iconv(s, ip, il, op, ol); }, text);
  // The Unicode readers here refuse U+FFFE and U+FFFF where the system's pass them on: the
  // one difference that is meant, checked as far as the texts agree before it.
  if (!to_module && ours.err == EILSEQ && theirs.out.size() >= ours.out.size() + 3 &&
      theirs.out.compare(0, ours.out.size(), ours.out) == 0 &&
      (theirs.out.compare(ours.out.size(), 3, "\xEF\xBF\xBE") == 0 ||
       theirs.out.compare(ours.out.size(), 3, "\xEF\xBF\xBF") == 0))
    return 0;
  // Values above U+10FFFF (the 31-bit UCS-4 forms) are invalid input here; the system writes
  // them in the old four- to six-byte UTF-8 forms, whose lead bytes are F4 90 and above.
  if (!to_module && ours.err == EILSEQ && theirs.out.size() >= ours.out.size() + 2 &&
      theirs.out.compare(0, ours.out.size(), ours.out) == 0) {
    const auto lead = static_cast<unsigned char>(theirs.out[ours.out.size()]);
    const auto next = static_cast<unsigned char>(theirs.out[ours.out.size() + 1]);
    if (lead >= 0xF5 || (lead == 0xF4 && next >= 0x90)) return 0;
  }
  // A last lead byte that no trail byte could complete in one of the two sets is "invalid" to
  // one reader and "incomplete" to the other (euc-kr's 0xC9 and 0xFE, EUC-CN's 0x8E and 0x8F):
  // both stop there with an error, which is what an iconv(3) program acts on.
  // The same holds for the lead of one of the old five- and six-byte UTF-8 forms (F8..FD),
  // which the system waits to complete and UTF-8 here refuses.
  outcome ours_kind = ours;
  const size_t left = text.size() - ours.pos;
  const size_t longest = left && static_cast<unsigned char>(text[ours.pos]) >= 0xF8 ? 6 : 4;
  if (ours.pos == theirs.pos && left < longest && ours.err && theirs.err &&
      (ours.err == EINVAL) != (theirs.err == EINVAL))
    ours_kind.err = theirs.err;
  // The system's CP949 reader reports an unmapped pair of the KS X 1001 area (A2 E8) after the
  // pair instead of at it; an iconv(3) program would skip the wrong bytes there.
  if (module == "euc-kr" && ours.err == EILSEQ && theirs.err == EILSEQ &&
      theirs.pos == ours.pos + 2 && theirs.out == ours.out)
    return 0;
  FUZZ_CHECK(ours_kind == theirs, qel_from + " to " + qel_to + " (system " + sys_from + " to " +
                                      sys_to + "): " + describe(ours) +
                                      " / system: " + describe(theirs));
  return 0;
}
