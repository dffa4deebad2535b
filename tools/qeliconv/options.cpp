// SPDX-License-Identifier: MIT
// getopt_long parsing: bundled short options (-cs), unique prefixes of long options
// (--from=X), -- to end the options, and the options wherever they stand among the files.
#include "options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QEL_VERSION
// The fallback has to be a string literal like the real value, because the 'V' case joins it to
// its neighbours by literal concatenation.
#define QEL_VERSION "unknown"
#endif

namespace qel::command {

namespace {

// Return values for the long options that have no short letter. They start at 256, above any
// character getopt can return, so none can be taken for a letter. opt_help has to stay the lowest,
// since parse_options tells these values from letters with optopt >= opt_help.
enum long_only : int {
  opt_help = 256,
  opt_usage,
  opt_verbose,
  opt_replace,
  opt_ebcdic_nl,
  opt_remove_signature,
  opt_add_signature,
  opt_unicode_subst,
  opt_byte_subst,
  opt_parallel,
};

// '?' is not among the short options: getopt answers '?' for every error, so -? comes back as
// an "invalid option" with optopt '?' and is told apart by that.
const char short_options[] = ":f:t:o:lcsV";
// With a null flag field, getopt_long returns the last field, so --list and -l reach the same
// case. An optional argument counts only when joined by '=': in '--replace X' the X is a file. The
// null entry ends both getopt's search and the loop in long_option_error.
const option long_options[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"silent", no_argument, nullptr, 's'},
    {"verbose", no_argument, nullptr, opt_verbose},
    {"replace", optional_argument, nullptr, opt_replace},
    {"ebcdic-nl", no_argument, nullptr, opt_ebcdic_nl},
    {"remove-signature", no_argument, nullptr, opt_remove_signature},
    {"add-signature", no_argument, nullptr, opt_add_signature},
    {"unicode-subst", required_argument, nullptr, opt_unicode_subst},
    {"byte-subst", required_argument, nullptr, opt_byte_subst},
    {"parallel", required_argument, nullptr, opt_parallel},
    {"help", no_argument, nullptr, opt_help},
    {"usage", no_argument, nullptr, opt_usage},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Nothing derives this text from long_options, so a new option has to be added here and to
// usage_text by hand.
const char help_text[] =
    "Usage: qeliconv [OPTION...] [FILE...]\n"
    "Converts the text of each FILE (standard input when none or '-') from the\n"
    "character set FROM to TO (both utf-8 when not given) and writes it to OUTPUT\n"
    "(standard output when not given or '-').\n"
    "\n"
    "  -f, --from-code=NAME       character set of the input\n"
    "  -t, --to-code=NAME         character set of the output; NAME//IGNORE is -c,\n"
    "                             NAME//TRANSLIT writes what NAME lacks as it can\n"
    "                             (e acute as e, the euro sign as EUR), else as '?'\n"
    "  -l, --list                 list the character sets and their other names\n"
    "\n"
    "  -c                         drop characters that cannot be converted\n"
    "      --replace[=TEXT]       write TEXT (UTF-8, default '?') in their place instead\n"
    "      --ebcdic-nl            EBCDIC lines end in NL: 0x15 is the line feed, 0x25\n"
    "                             U+0085 (in either direction)\n"
    "      --remove-signature     drop a byte-order mark (U+FEFF) that starts an input\n"
    "      --add-signature        start the output with TO's byte-order mark\n"
    "      --unicode-subst=FORMAT write a character TO lacks as FORMAT with its value\n"
    "                             (printf-style, one integer: '<U+%04X>', '&#%d;')\n"
    "      --byte-subst=FORMAT    write each invalid input byte as FORMAT ('\\x%02X')\n"
    "  -o, --output=FILE          write the output to FILE\n"
    "  -s, --silent               no messages about the input's characters\n"
    "      --parallel=N           convert a file of 16 MB or more in pieces on N\n"
    "                             threads (default: one per core, up to 8; 1: one)\n"
    "      --verbose              print each input's name to standard error; with -l,\n"
    "                             each set's family, title and other names\n"
    "\n"
    "  -?, --help                 show this help\n"
    "      --usage                show a short usage message\n"
    "  -V, --version              show the version\n"
    "\n"
    "A long option may be shortened to any unique prefix (--from=NAME).\n";

const char usage_text[] =
    "Usage: qeliconv [-lcs?V] [-f NAME] [-t NAME] [-o FILE] [--from-code=NAME]\n"
    "                [--to-code=NAME] [--list] [--output=FILE] [--silent] [--verbose]\n"
    "                [--replace[=TEXT]] [--ebcdic-nl]\n"
    "                [--remove-signature] [--add-signature] [--unicode-subst=FORMAT]\n"
    "                [--byte-subst=FORMAT] [--parallel=N] [--help] [--usage] [--version]\n"
    "                [FILE...]\n";

// Prints `text` to standard output for --help, --usage and --version: 0, or 1 when it could
// not be written.
int show(const char* text) {
  // The result of fputs can be ignored because a failed write sets the stream's error flag, which
  // flush_stdout checks.
  std::fputs(text, stdout);
  return flush_stdout() ? 0 : 1;
}

// The reason a long option (`arg`, as given: --NAME[=VALUE]) was refused, in getopt's words.
void long_option_error(const char* arg) {
  // Skipping two characters relies on `arg` starting with "--". For --list=3, `name` is "list=3"
  // and `n` is 4, so the value takes no part in the comparisons below.
  const char* name = arg + 2;
  size_t n = std::strcspn(name, "=");
  // getopt says only that the option was refused, so its search is repeated here to find out why.
  std::vector<const option*> matches;
  for (const option* o = long_options; o->name; ++o) {
    if (std::strncmp(o->name, name, n) != 0) continue;
    if (o->name[n] == '\0') {  // an exact name wins over the longer ones it prefixes
      matches.assign(1, o);
      break;
    }
    matches.push_back(o);
  }
  // --ver, for instance, matches both --verbose and --version. The precision in the format leaves
  // out any =VALUE.
  if (matches.size() > 1) {
    std::fprintf(stderr, "qeliconv: option '--%.*s' is ambiguous; possibilities:", int(n), name);
    for (const option* o : matches) std::fprintf(stderr, " '--%s'", o->name);
    std::fputc('\n', stderr);
  } else if (matches.size() == 1 && name[n] == '=') {
    // A single match refused with a value is an option that takes none. It is named in full:
    // --li=3 is reported as '--list'.
    std::fprintf(stderr, "qeliconv: option '--%s' doesn't allow an argument\n", matches[0]->name);
  } else {
    std::fprintf(stderr, "qeliconv: unrecognized option '%s'\n", arg);
  }
}

int usage_error() {
  std::fputs("Try 'qeliconv --help' or 'qeliconv --usage' for more information.\n", stderr);
  return usage_status;
}

}  // namespace

bool flush_stdout() {
  // fflush alone is not enough: it can succeed with nothing left to write after an earlier write
  // has failed, which only ferror still shows.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "qeliconv: write error: %s\n", std::strerror(errno));
  return false;
}

// Each option is stored as getopt_long meets it, so a repeated one keeps its last value and one
// not given keeps the default from `options`. Strings are not copied: the pointers in `o` lead
// into argv, which has to outlive it. After an error `o` may be partly filled.
int parse_options(int argc, char** argv, options& o) {
  opterr = 0;  // the messages below say "qeliconv:" whatever argv[0] is
  for (;;) {
    int c = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        o.from = optarg;
        break;
      case 't':
        o.to = optarg;
        break;
      case 'o':
        o.output = optarg;
        break;
      case 'l':
        o.list = true;
        break;
      case 'c':
        o.skip = true;
        break;
      case 's':
        o.silent = true;
        break;
      case opt_verbose:
        o.verbose = true;
        break;
      case opt_replace:
        // optarg is null for a plain --replace, while '--replace=' gives an empty text and not the
        // default.
        o.replace = optarg ? optarg : "?";
        break;
      case opt_ebcdic_nl:
        o.ebcdic_nl = true;
        break;
      case opt_remove_signature:
        o.remove_signature = true;
        break;
      case opt_add_signature:
        o.add_signature = true;
        break;
      case opt_unicode_subst:
        o.unicode_subst = optarg;
        break;
      case opt_byte_subst:
        o.byte_subst = optarg;
        break;
      case opt_parallel: {
        char* end = nullptr;
        // strtoul shows overflow only through errno, which it leaves alone on success, so an old
        // value has to be cleared first.
        errno = 0;
        unsigned long n = std::strtoul(optarg, &end, 10);
        // The first character is tested because strtoul would accept leading spaces and a sign, as
        // in '+4'; this also refuses an empty value. *end catches trailing text, as in '8x'.
        // Refusing 0 keeps it free to mean the default in `threads`.
        if (*optarg < '0' || *optarg > '9' || *end || errno || n < 1 || n > 1024) {
          std::fprintf(stderr, "qeliconv: --parallel: '%s' is not a number from 1 to 1024\n",
                       optarg);
          return usage_error();
        }
        o.threads = unsigned(n);
        break;
      }
      case opt_help:
        return show(help_text);
      case opt_usage:
        return show(usage_text);
      case 'V':
        return show("qeliconv " QEL_VERSION "\n");
      // getopt returns ':' here, not '?', because short_options starts with a colon. In a bundle
      // such as -cf the message names the letter in optopt, 'f', and not the whole word.
      case ':':  // a missing value: getopt has stepped past the option that wants it
        if (std::strncmp(argv[optind - 1], "--", 2) == 0)
          std::fprintf(stderr, "qeliconv: option '%s' requires an argument\n", argv[optind - 1]);
        else
          std::fprintf(stderr, "qeliconv: option requires an argument -- '%c'\n", optopt);
        return usage_error();
      // For --list=3 optopt is 'l', which is in short_options, so the long option is reported; for
      // -x it is 'x', which is not, so the letter is. The ':' in short_options is a marker and no
      // option, hence its exclusion from the search.
      default:
        if (optopt == '?') return show(help_text);
        // getopt leaves optopt 0 for a long option it cannot take, or sets it to the value
        // of one given a value it does not allow (--list=3); else it is the bad letter.
        if (optopt == 0 || optopt >= opt_help ||
            (optopt != ':' && std::strchr(short_options, optopt)))
          long_option_error(argv[optind - 1]);
        else
          std::fprintf(stderr, "qeliconv: invalid option -- '%c'\n", optopt);
        return usage_error();
    }
  }
  // getopt_long has moved the files behind the options by now, so they run from optind to the end
  // in their given order. A lone '-' counts as a file.
  for (int i = optind; i < argc; ++i) o.files.push_back(argv[i]);
  // -1 cannot be mistaken for an exit status, since the other returns give 0, 1 or usage_status.
  return -1;
}

}  // namespace qel::command
