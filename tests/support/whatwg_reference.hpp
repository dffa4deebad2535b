// SPDX-License-Identifier: MIT
// The WHATWG Encoding Standard's decoders and encoders for Shift_JIS, EUC-KR and Big5,
// written here step for step from the Standard's text over the index files read at test time,
// so that the lead/trail schemes are checked against an implementation that shares neither
// their tables nor their engine. Errors read as UCS_BAD_CHAR ("replacement" mode, one error
// per error the Standard's decoder returns).
#ifndef QELICONV_TESTS_WHATWG_REFERENCE_HPP
#define QELICONV_TESTS_WHATWG_REFERENCE_HPP

#include <qeliconv/module.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "whatwg_index.hpp"

namespace whatwg {

// Values as UTF-8, the way a decoder in replacement mode writes them: UCS_BAD_CHAR as U+FFFD.
inline std::string utf8(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t u : values) {
    if (u == UCS_BAD_CHAR) u = 0xFFFD;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
    } else if (u < 0x10000) {
      out += {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
    } else {
      out += {char(0xF0 | u >> 18), char(0x80 | (u >> 12 & 0x3F)), char(0x80 | (u >> 6 & 0x3F)),
              char(0x80 | (u & 0x3F))};
    }
  }
  return out;
}

class reference {
 public:
  // "shift_jis", "euc-kr" or "big5"; `ok` false when the index file is missing.
  explicit reference(std::string scheme) : scheme_(std::move(scheme)) {
    std::string file = scheme_ == "shift_jis" ? "jis0208" : scheme_;
    auto idx = read_index(file);
    if (!idx) return;
    index_ = *idx;
    for (auto [p, u] : index_) pointers_[u].push_back(p);  // ascending, as the map is
    ok = true;
  }
  bool ok = false;
  const std::string& scheme() const { return scheme_; }
  const std::map<uint32_t, uint32_t>& index() const { return index_; }

  std::vector<uint32_t> decode(const std::string& bytes) const {
    std::vector<uint32_t> out;
    unsigned leading = 0;
    for (size_t i = 0;;) {
      if (i == bytes.size()) {
        if (leading) out.push_back(UCS_BAD_CHAR);
        return out;
      }
      unsigned b = static_cast<unsigned char>(bytes[i++]);
      if (leading) {
        unsigned l = leading;
        leading = 0;
        std::vector<uint32_t> got = pair(l, b);
        if (got.empty()) {
          if (b < 0x80) --i;  // restored to the queue
          out.push_back(UCS_BAD_CHAR);
        } else {
          out.insert(out.end(), got.begin(), got.end());
        }
        continue;
      }
      if (b < 0x80 || (scheme_ == "shift_jis" && b == 0x80)) {
        out.push_back(b);
      } else if (scheme_ == "shift_jis" && b >= 0xA1 && b <= 0xDF) {
        out.push_back(0xFF61 - 0xA1 + b);
      } else if (scheme_ == "shift_jis" ? (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)
                                        : b >= 0x81 && b <= 0xFE) {
        leading = b;
      } else {
        out.push_back(UCS_BAD_CHAR);
      }
    }
  }

  // The bytes of `cp`, or nothing for the encoder's error.
  std::optional<std::string> encode(uint32_t cp) const {
    if (cp < 0x80) return std::string(1, char(cp));
    if (scheme_ == "shift_jis") {
      if (cp == 0x80) return std::string(1, char(0x80));
      if (cp == 0xA5) return std::string(1, char(0x5C));
      if (cp == 0x203E) return std::string(1, char(0x7E));
      if (cp >= 0xFF61 && cp <= 0xFF9F) return std::string(1, char(cp - 0xFF61 + 0xA1));
      if (cp == 0x2212) cp = 0xFF0D;
      auto p = pointer(
          cp, [](uint32_t q) { return q < 8272 || q > 8835; }, false);
      if (!p) return std::nullopt;
      uint32_t leading = *p / 188, trailing = *p % 188;
      return std::string{char(leading + (leading < 0x1F ? 0x81 : 0xC1)),
                         char(trailing + (trailing < 0x3F ? 0x40 : 0x41))};
    }
    if (scheme_ == "euc-kr") {
      auto p = pointer(
          cp, [](uint32_t) { return true; }, false);
      if (!p) return std::nullopt;
      return std::string{char(*p / 190 + 0x81), char(*p % 190 + 0x41)};
    }
    bool last = cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 ||
                cp == 0x5345;
    auto p = pointer(
        cp, [](uint32_t q) { return q >= (0xA1 - 0x81) * 157; }, last);
    if (!p) return std::nullopt;
    uint32_t trailing = *p % 157;
    return std::string{char(*p / 157 + 0x81), char(trailing + (trailing < 0x3F ? 0x40 : 0x62))};
  }

 private:
  // What a lead byte and the byte after it give; empty for an error.
  std::vector<uint32_t> pair(unsigned l, unsigned b) const {
    std::optional<uint32_t> ptr;
    if (scheme_ == "shift_jis") {
      unsigned offset = b < 0x7F ? 0x40 : 0x41, lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC))
        ptr = (l - lead_offset) * 188 + b - offset;
      if (ptr && *ptr >= 8836 && *ptr <= 10715) return {0xE000 - 8836 + *ptr};
    } else if (scheme_ == "euc-kr") {
      if (b >= 0x41 && b <= 0xFE) ptr = (l - 0x81) * 190 + (b - 0x41);
    } else {
      unsigned offset = b < 0x7F ? 0x40 : 0x62;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE))
        ptr = (l - 0x81) * 157 + (b - offset);
      if (ptr == 1133u) return {0x00CA, 0x0304};
      if (ptr == 1135u) return {0x00CA, 0x030C};
      if (ptr == 1164u) return {0x00EA, 0x0304};
      if (ptr == 1166u) return {0x00EA, 0x030C};
    }
    if (!ptr) return {};
    auto it = index_.find(*ptr);
    if (it == index_.end()) return {};
    return {it->second};
  }

  template <class Keep>
  std::optional<uint32_t> pointer(uint32_t cp, Keep keep, bool last) const {
    auto it = pointers_.find(cp);
    if (it == pointers_.end()) return std::nullopt;
    std::optional<uint32_t> found;
    for (uint32_t p : it->second) {
      if (!keep(p)) continue;
      found = p;
      if (!last) break;
    }
    return found;
  }

  std::string scheme_;
  std::map<uint32_t, uint32_t> index_;
  std::map<uint32_t, std::vector<uint32_t>> pointers_;
};

}  // namespace whatwg

#endif
