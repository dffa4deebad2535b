// SPDX-License-Identifier: MIT
// Nanoseconds per character of the per-character paths: one scheme's decode and encode
// through its module slots (qel_iconv_ces_*), and whole conversions through qel_iconv, where
// the host's inline steps take over.
#include <benchmark/benchmark.h>
#include <qeliconv/qeliconv.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Text of `n` characters from a repertoire, written in scheme `name` by its own encoder.
std::string sample(const char* name, const std::vector<uint32_t>& repertoire, size_t n) {
  // The fixed seed gives the same text on every run. encode() draws with the same seed in the same
  // way, so both directions of a scheme work on the same characters.
  std::mt19937 rng(7);
  qel_ces* enc = nullptr;
  if (qel_iconv_ces_open(name, &enc) != 0) return {};
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char buf[16];
    unsigned char* o = buf;
    uint32_t room = sizeof buf;
    // A character the encoder does not accept is left out, so the text can hold fewer than `n`
    // characters.
    if (qel_iconv_ces_encode(enc, repertoire[rng() % repertoire.size()], &o, &room) == 1)
      out.append(reinterpret_cast<char*>(buf), size_t(o - buf));
  }
  unsigned char buf[16];
  unsigned char* o = buf;
  uint32_t room = sizeof buf;
  // The end-of-text call lets a stateful scheme write its closing bytes, so the sample is complete
  // text.
  qel_iconv_ces_encode(enc, QEL_UCS_NO_CHAR, &o, &room);
  out.append(reinterpret_cast<char*>(buf), size_t(o - buf));
  qel_iconv_ces_close(enc);
  return out;
}

std::vector<uint32_t> cyrillic() {
  std::vector<uint32_t> r;
  for (uint32_t u = 0x430; u < 0x450; ++u) r.push_back(u);
  for (uint32_t u : {0x20u, 0x2Cu, 0x2Eu}) r.push_back(u);
  return r;
}

// Four of the 31 entries lie outside ASCII, so about 13% of the draws push utf-7 out of its direct
// characters.
std::vector<uint32_t> latin() {
  std::vector<uint32_t> r;
  for (uint32_t u = 'a'; u <= 'z'; ++u) r.push_back(u);
  for (uint32_t u : {0x20u, 0xE9u, 0xE8u, 0xE0u, 0xFCu}) r.push_back(u);
  return r;
}

constexpr size_t chars = 1 << 16;

// Times one decode call per step over a prepared text. An empty sample means the scheme failed to
// open or wrote nothing, and the run is skipped.
void decode(benchmark::State& state, const char* name, std::vector<uint32_t> rep) {
  std::string text = sample(name, rep, chars);
  qel_ces* dec = nullptr;
  if (text.empty() || qel_iconv_ces_open(name, &dec) != 0) return state.SkipWithError(name);
  size_t n = 0;
  for (auto _ : state) {
    // Each pass starts from the initial state, whatever the last one ended in.
    qel_iconv_ces_reset(dec);
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t left = uint32_t(text.size());
    while (left > 0) {
      benchmark::DoNotOptimize(qel_iconv_ces_decode(dec, &p, &left));
      // Counts decode calls, so the figure below is time per call.
      ++n;
    }
  }
  // The rate is count over seconds and the inversion makes it seconds per character: 65536
  // characters in 131 microseconds show as about 2n.
  state.counters["ns/char"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  qel_iconv_ces_close(dec);
}

void encode(benchmark::State& state, const char* name, std::vector<uint32_t> rep) {
  std::mt19937 rng(7);
  std::vector<uint32_t> text(chars);
  for (auto& u : text) u = rep[rng() % rep.size()];
  qel_ces* enc = nullptr;
  if (qel_iconv_ces_open(name, &enc) != 0) return state.SkipWithError(name);
  std::vector<unsigned char> out(chars * 4 + 16);
  for (auto _ : state) {
    qel_iconv_ces_reset(enc);
    unsigned char* o = out.data();
    uint32_t room = uint32_t(out.size());
    // No end-of-text call follows, so closing bytes are not timed; the reset above drops any
    // pending state.
    for (uint32_t u : text) qel_iconv_ces_encode(enc, u, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.counters["ns/char"] =
      benchmark::Counter(double(state.iterations() * chars),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  qel_iconv_ces_close(enc);
}

void convert(benchmark::State& state, const char* from, const char* to, std::vector<uint32_t> rep) {
  std::string text = sample(from, rep, chars);
  qel_iconv_t cd = qel_iconv_open(to, from);
  if (text.empty() || cd == reinterpret_cast<qel_iconv_t>(-1)) return state.SkipWithError(from);
  std::string out(text.size() * 4 + 16, '\0');
  for (auto _ : state) {
    // qel_iconv advances the pointers and lowers the counts, so each pass needs fresh ones.
    char* ip = text.data();
    size_t il = text.size();
    char* op = out.data();
    size_t ol = out.size();
    qel_iconv(cd, &ip, &il, &op, &ol);
    // Null input flushes what the converter still holds and returns it to its initial state for
    // the next pass.
    qel_iconv(cd, nullptr, nullptr, &op, &ol);
    benchmark::DoNotOptimize(op);
  }
  state.counters["ns/char"] =
      benchmark::Counter(double(state.iterations() * chars),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  qel_iconv_close(cd);
}

BENCHMARK_CAPTURE(decode, koi8_r, "koi8-r", cyrillic());
BENCHMARK_CAPTURE(encode, koi8_r, "koi8-r", cyrillic());
BENCHMARK_CAPTURE(decode, utf_8, "utf-8", cyrillic());
BENCHMARK_CAPTURE(encode, utf_8, "utf-8", cyrillic());
BENCHMARK_CAPTURE(decode, utf_7, "utf-7", latin());
BENCHMARK_CAPTURE(encode, utf_7, "utf-7", latin());
BENCHMARK_CAPTURE(convert, koi8_r_to_utf_8, "koi8-r", "utf-8", cyrillic());
BENCHMARK_CAPTURE(convert, utf_8_to_koi8_r, "utf-8", "koi8-r", cyrillic());
// All of latin() is below 0x100, so iso-8859-1 can write every character as one byte.
BENCHMARK_CAPTURE(convert, latin1_to_utf_7, "iso-8859-1", "utf-7", latin());
BENCHMARK_CAPTURE(convert, utf_7_to_latin1, "utf-7", "iso-8859-1", latin());

}  // namespace

BENCHMARK_MAIN();
