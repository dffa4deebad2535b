// SPDX-License-Identifier: MIT
// qeliconv: converts text from one character set to another, like iconv(1).
#include <fcntl.h>
#include <qeliconv/qeliconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert.hpp"
#include "options.hpp"
#include "output.hpp"
#include "parallel.hpp"

namespace {

using namespace qel::command;

// Callback for qel_iconv_list, which calls it with one set at a time. The alias array ends with a
// null pointer, so a set without aliases prints just its name.
void print_set(const char* name, const char* const* aliases, void*) {
  std::string line = name;
  for (const char* const* a = aliases; *a; ++a) line += std::string(", ") + *a;
  std::puts(line.c_str());
}

// -l --verbose: "koi8-r (8-bit set): KOI8-R (RFC 1489); other names: csKOI8R, KOI8R".
void print_set_details(const char* name, const char* const* aliases, void*) {
  // Both start as empty strings because the result of qel_iconv_describe is not checked: a part it
  // leaves alone is then left out of the line.
  const char *family = "", *title = "";
  qel_iconv_describe(name, &family, &title);
  std::string line = name;
  if (*family) line += std::string(" (") + family + ")";
  if (*title) line += std::string(": ") + title;
  for (const char* const* a = aliases; *a; ++a)
    line += std::string(a == aliases ? "; other names: " : ", ") + *a;
  std::puts(line.c_str());
}

// Splits NAME//SUFFIX//...: IGNORE (on TO) is -c, TRANSLIT (on TO) transliterates; an empty
// suffix is allowed, as iconv allows it.
bool split_suffixes(const char* arg, bool is_to, std::string& name, bool& skip, bool& translit) {
  // `skip` and `translit` are only ever set here, never cleared, so a -c given on the command line
  // survives a TO without //IGNORE. "UTF-8//IGNORE//TRANSLIT" has its first "//" at 5, which gives
  // the name "UTF-8"; the next is at 13, so the suffix is the 13 - 5 - 2 = 6 characters from 7 on,
  // "IGNORE". The last suffix has no "//" after it and takes the rest of the string.
  std::string all = arg;
  size_t at = all.find("//");
  name = all.substr(0, at);
  while (at != std::string::npos) {
    size_t next = all.find("//", at + 2);
    std::string suffix = all.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    // Only ASCII letters are raised, so the match does not depend on the locale.
    for (char& c : suffix)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (suffix == "IGNORE" && is_to) {
      skip = true;
    } else if (suffix == "TRANSLIT" && is_to) {
      translit = true;
    } else if (!suffix.empty()) {
      // IGNORE and TRANSLIT on FROM end up here too, reported like any unknown suffix.
      std::fprintf(stderr, "qeliconv: %s: unknown suffix //%s\n", arg, suffix.c_str());
      return false;
    }
    at = next;
  }
  return true;
}

// UTF-8 to values, strictly (no overlong forms, surrogates or values above U+10FFFF).
bool utf8_values(const char* s, std::vector<uint32_t>& out) {
  auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    // `n` is the number of continuation bytes. 0x80 to 0xBF cannot start a character, 0xC0 and
    // 0xC1 could only start overlong forms, and 0xF5 and up would pass U+10FFFF.
    int n = c < 0x80                ? 0
            : c >= 0xC2 && c < 0xE0 ? 1
            : c >= 0xE0 && c < 0xF0 ? 2
            : c >= 0xF0 && c < 0xF5 ? 3
                                    : -1;
    if (n < 0) return false;
    // The mask keeps the payload bits of the lead byte: for E2 82 AC, n is 2 and the mask 0x0F, so
    // u goes from 2 to 0x82 to 0x20AC.
    uint32_t u = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      // The terminating null fails this test as well, so a sequence cut off by the end of the
      // string is refused before anything past the end is read.
      if ((p[k] & 0xC0) != 0x80) return false;
      u = u << 6 | (p[k] & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Catches what the lead byte alone does not show: E0 80 80 gives 0, below 0x800; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) return false;
    out.push_back(u);
    p += n + 1;
  }
  return true;
}

// --unicode-subst and --byte-subst; false after reporting a format that cannot be used.
bool set_escapes(qel_iconv_t cd, const options& o, const char* to) {
  struct {
    const char* option;
    const char* format;
    int (*set)(qel_iconv_t, const char*);
  } const escapes[] = {{"--unicode-subst", o.unicode_subst, qel_iconv_set_unicode_subst},
                       {"--byte-subst", o.byte_subst, qel_iconv_set_byte_subst}};
  // Stops at the first format refused; the converter stays open, and closing it is left to the
  // caller.
  for (const auto& e : escapes) {
    if (!e.format) continue;
    int err = e.set(cd, e.format);
    if (err == EILSEQ) {
      std::fprintf(stderr, "qeliconv: %s: \"%s\" cannot be written in %s\n", e.option, e.format,
                   to);
      return false;
    }
    if (err) {
      std::fprintf(stderr,
                   "qeliconv: %s: \"%s\" is not a format with one integer conversion "
                   "(such as %%d, %%04X)\n",
                   e.option, e.format);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  // A status of 0 or more means the command is already finished; a negative one means carry on.
  if (int status = parse_options(argc, argv, o); status >= 0) return status;
  if (o.list) {
    if (qel_iconv_list(o.verbose ? print_set_details : print_set, nullptr) != 0) {
      const char* why = qel_iconv_open_reason();
      std::fprintf(stderr, "qeliconv: cannot list the character sets: %s\n",
                   why ? why : "no module folder");
      return 1;
    }
    // The list went through buffered stdio, so a failed write may show up only at this flush.
    return flush_stdout() ? 0 : 1;
  }

  std::string to_name, from_name;
  bool skip = o.skip, translit = false;
  if (!split_suffixes(o.to, true, to_name, skip, translit) ||
      !split_suffixes(o.from, false, from_name, skip, translit))
    return 1;
  // These point into the two strings, which must stay unchanged as long as the converter and the
  // job use the names.
  const char* to = to_name.c_str();
  const char* from = from_name.c_str();
  std::vector<uint32_t> replacement;
  if (o.replace && !utf8_values(o.replace, replacement)) {
    std::fprintf(stderr, "qeliconv: --replace: the text is not valid UTF-8\n");
    return 1;
  }

  qel_iconv_t cd = qel_iconv_open(to, from);
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    // Opening FROM to itself tells which name is at fault: if that fails too, FROM is named, else
    // TO. When both are unsupported, only FROM is reported.
    qel_iconv_t probe = qel_iconv_open(from, from);
    const char* bad = probe == reinterpret_cast<qel_iconv_t>(-1) ? from : to;
    if (probe != reinterpret_cast<qel_iconv_t>(-1)) qel_iconv_close(probe);
    std::fprintf(stderr, "qeliconv: unsupported character set: %s\n", bad);
    // Opened once more for the reason, when its module file exists but cannot be used.
    qel_ces* ces = nullptr;
    if (qel_iconv_ces_open(bad, &ces) == 0)
      qel_iconv_ces_close(ces);
    else if (const char* why = qel_iconv_open_reason())
      std::fprintf(stderr, "qeliconv: %s: %s\n", bad, why);
    return 1;
  }

  if (o.replace) {
    // An empty --replace text gets here as well, with a length of 0, since the test is on the
    // option being given and not on its text.
    int err = qel_iconv_set_replacement(cd, replacement.data(), replacement.size());
    if (err) {
      std::fprintf(stderr, "qeliconv: the replacement \"%s\" %s\n", o.replace,
                   err == EILSEQ ? (std::string("cannot be written in ") + to).c_str()
                                 : "is too long or holds a value that is no character");
      qel_iconv_close(cd);
      return 1;
    }
  }

  unsigned options = (o.ebcdic_nl ? QEL_ICONV_OPT_SWAP_LFNL : 0) |
                     (translit ? QEL_ICONV_OPT_TRANSLIT : 0) |
                     (o.remove_signature ? QEL_ICONV_OPT_REMOVE_SIGNATURE : 0) |
                     (o.add_signature ? QEL_ICONV_OPT_ADD_SIGNATURE : 0);
  if (options) qel_iconv_set_options(cd, options);
  if (!set_escapes(cd, o, to)) {
    qel_iconv_close(cd);
    return 1;
  }

  output out(o.output);
  if (o.files.empty()) o.files.push_back("-");

  job j{cd, to, skip, o.replace != nullptr, o.silent, -1};
  // Holds pointers to `replacement` and the escape formats, so these must outlive the loop over
  // the files.
  parallel_setup pieces{to_name,  from_name,       o.replace ? &replacement : nullptr,
                        options,  o.unicode_subst, o.byte_subst,
                        o.threads};
  if (o.threads != 1) j.parallel = &pieces;
  bool ok = true;
  // One converter and one job serve all inputs. A file that cannot be opened is reported and
  // passed over, while a failed output or conversion ends the loop; either way the exit status is
  // 1.
  for (const char* f : o.files) {
    bool is_stdin = std::strcmp(f, "-") == 0;
    int fd = is_stdin ? STDIN_FILENO : open(f, O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "qeliconv: %s: %s\n", f, std::strerror(errno));
      ok = false;
      continue;
    }
    // The output is opened only once an input has been, so a run whose inputs all fail to open
    // never opens it.
    if (!out.is_open() && !out.open(o.files)) {
      if (!is_stdin) close(fd);
      ok = false;
      break;
    }
    j.out_fd = out.fd();
    if (o.verbose) std::fprintf(stderr, "%s:\n", f);
    // The job's count runs on over all files; the difference gives the number for this one.
    size_t dropped_before = j.dropped;
    bool done = convert(j, fd, f);
    if (!is_stdin) close(fd);
    if (size_t n = j.dropped - dropped_before; n && !o.silent)
      std::fprintf(stderr, "qeliconv: %s: %zu character%s dropped\n", f, n, n == 1 ? "" : "s");
    if (!done) {
      ok = false;
      break;
    }
  }
  qel_iconv_counts counts{};
  // Has to come before the converter is closed; the counts kept in the job are added to its own.
  qel_iconv_get_counts(cd, &counts, sizeof counts);
  counts.transliterated += j.transliterated;
  counts.defaulted += j.defaulted;
  qel_iconv_close(cd);
  // After a conversion error the converted part is kept, as it is on standard output.
  if (!out.close(!j.write_failed)) ok = false;
  // The characters written as '?' for want of a transliteration are among the replaced.
  size_t replaced = j.replaced - counts.defaulted;
  // With 5 characters replaced, 2 of them written as ?, this reports 3.
  if (replaced && !o.silent)
    std::fprintf(stderr, "qeliconv: %zu character%s replaced\n", replaced,
                 replaced == 1 ? "" : "s");
  if (translit && o.verbose)
    std::fprintf(stderr, "qeliconv: %zu character%s transliterated, %zu written as ?\n",
                 counts.transliterated, counts.transliterated == 1 ? "" : "s", counts.defaulted);
  // Dropped characters make the status 1 even when -c asked for it or the messages are silenced;
  // replaced ones do not.
  return ok && j.dropped == 0 ? 0 : 1;
}
