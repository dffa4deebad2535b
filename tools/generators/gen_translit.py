#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes host/generated/translit_table.cpp, the transliteration table of //TRANSLIT.

For each character the table holds its candidate replacements, nearest first; the converter
writes the first one the target can write whole. Sources, all local (tools/setup.sh installs
them):
  glibc  the C library's locale transliteration files /usr/share/i18n/locales/translit_*:
         combining, compat, neutral, font, fraction, wide, narrow, circle, small, cjk_compat
         (what the system iconv uses under C.UTF-8), each entry's list in its own order.
  cldr   CLDR's Latin-ASCII transform (unicode-cldr-core): its rules, and its first step
         (marks removed after a Latin letter or a digit) through the decompositions below.
  ucd    UnicodeData.txt (unicode-data): a canonical decomposition as it stands (a base and
         its marks), the base without its marks, then the base's own candidates (so
         U+01D6 gives U+00FC before u); a compatibility decomposition as it stands.
The base is glibc: where its lists hold a candidate the target can write, the result is the
system iconv's. The order, and why (docs/transliteration.md has examples):
  1. Candidates that keep a character outside ASCII come first, in source order glibc,
     ucd, cldr: a target that has the nearer character gets it (U+01E2 -> U+00C6 in
     iso-8859-1 before "AE").
  2. Then the ASCII candidates, in source order glibc, cldr, ucd: an ASCII target gets
     glibc's answer where glibc has one (1/2 as " 1/2 ", U+2014 as "--"), CLDR's where
     glibc has none (U+2032 PRIME as "'"), and the decomposition's last.
  3. Last, each candidate with its characters outside ASCII replaced by their own first
     ASCII candidate, where that gives a new ASCII form (U+01C4 "D" U+017D -> "DZ").
Differences applied to the sources (DIFFERENCES below): CLDR's U+210C -> "x" is dropped
(BLACK-LETTER CAPITAL H is an H; glibc and the decomposition say so). A space with marks
(U+00A8 DIAERESIS decomposes to space and U+0308) is not reduced to a bare space.

Layout: `keys` (sorted code points), `starts` (where each key's list begins in `pool`),
`pool` (16-bit units: a list is its number of candidates, then each candidate as its length
in UTF-16 units and the units). Equal lists are stored once.

NAME can only be translit_table: the one file it writes.
"""

import re
import sys

import generator
from generator import fail

LOCALES = "/usr/share/i18n/locales"
# In the order in which a character's entry wins: C.UTF-8 reads neutral (its includes,
# then its own entries) and then combining, and a later entry replaces an earlier one.
GLIBC_FILES = ["combining", "neutral", "wide", "small", "narrow", "fraction", "font", "compat",
               "cjk_compat", "circle"]
UCD = "/usr/share/unicode/UnicodeData.txt"
SCRIPTS = "/usr/share/unicode/Scripts.txt"
CLDR = "/usr/share/unicode/cldr/common/transforms/Latin-ASCII.xml"

# (source, character, candidate dropped): rules of a source that we leave out.
DIFFERENCES = [
    ("cldr", 0x210C, "x"),  # BLACK-LETTER CAPITAL H; glibc and the decomposition give H
]


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        fail(f"{path}: {e.strerror} (tools/setup.sh installs it)")


def glibc_lists():
    """Character -> list of candidate strings, from the translit_* files."""
    out = {}
    for name in GLIBC_FILES:
        for line in read(f"{LOCALES}/translit_{name}").split("\n"):
            line = line.strip()
            if not line.startswith("<U"):
                continue
            m = re.match(r"<U([0-9A-Fa-f]+)>\s+(.*)$", line)
            if not m:
                fail(f"translit_{name}: cannot read {line!r}")
            key, rest = int(m.group(1), 16), m.group(2).split("%")[0].strip()
            cands = []
            for part in rest.split(";"):
                part = part.strip()
                if part.startswith('"') and part.endswith('"'):
                    part = part[1:-1]
                if re.sub(r"<U[0-9A-Fa-f]+>", "", part):
                    fail(f"translit_{name}: cannot read {line!r}")
                cands.append("".join(chr(int(h, 16)) for h in re.findall(r"<U([0-9A-Fa-f]+)>", part)))
            out.setdefault(key, cands)
    if len(out) < 5000:
        fail(f"only {len(out)} glibc entries: the locale files look incomplete")
    return out


class Ucd:
    def __init__(self):
        self.decomp, self.compat, self.cat, self.ccc, self.name = {}, {}, {}, {}, {}
        for line in read(UCD).split("\n"):
            if not line:
                continue
            f = line.split(";")
            code = int(f[0], 16)
            self.name[code], self.cat[code], self.ccc[code] = f[1], f[2], int(f[3])
            if f[5]:
                parts = f[5].split()
                if parts[0].startswith("<"):
                    self.compat[code] = "".join(chr(int(h, 16)) for h in parts[1:])
                else:
                    self.decomp[code] = "".join(chr(int(h, 16)) for h in parts)
        self.latin = set()
        for line in read(SCRIPTS).split("\n"):
            m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*Latin\b", line)
            if m:
                a = int(m.group(1), 16)
                self.latin.update(range(a, int(m.group(2) or m.group(1), 16) + 1))
        if len(self.decomp) < 2000 or len(self.latin) < 1000:
            fail("UnicodeData.txt or Scripts.txt looks incomplete")

    def is_mark(self, ch):
        return self.cat.get(ord(ch), "") in ("Mn", "Me") or self.ccc.get(ord(ch), 0) > 0

    def nfd(self, s):
        out = "".join(self.nfd(self.decomp[ord(c)]) if ord(c) in self.decomp else c for c in s)
        return out

    def stripped(self, s):
        """The base of a canonical decomposition: s without its marks."""
        return "".join(c for c in s if not self.is_mark(c))

    def candidates(self, code):
        out = []
        if code in self.decomp:
            d = self.decomp[code]
            out.append(d)
            base = self.stripped(d)
            if base and base != d and base.strip(" "):
                out.append(base)
                if len(base) == 1:
                    out.extend(self.candidates(ord(base)))
        if code in self.compat:
            d = self.compat[code]
            out.append(d)
            base = self.stripped(self.nfd(d))
            if base and base != d and base.strip(" "):
                out.append(base)
        return out


def cldr_rules():
    text = read(CLDR)
    m = re.search(r"<!\[CDATA\[(.*)\]\]>", text, re.S)
    if not m:
        fail("Latin-ASCII.xml: no rules")
    rules = {}
    for line in m.group(1).split("\n"):
        line = line.strip()
        # Comments, filters and normalisation steps, and the one rule with a context (the
        # marks after a Latin letter, applied in cldr_lists).
        if not line or line[0] in "#:[":
            continue
        key, i = cldr_side(line, 0, "→")
        rhs, _ = cldr_side(line, i, ";")
        if len(key) != 1:
            fail(f"Latin-ASCII.xml: cannot read {line!r}")
        rules[ord(key)] = rhs
    if len(rules) < 800:
        fail(f"only {len(rules)} CLDR rules")
    return rules


def cldr_side(s, i, stop):
    """One side of a rule from s[i]: quoted text ('' is a quote), \\uXXXX and \\X escapes
    and bare characters, up to the unquoted `stop`; spaces outside quotes are not text.
    Returns the text and the index after `stop`."""
    out = []
    while True:
        if i >= len(s):
            fail(f"Latin-ASCII.xml: cannot read {s!r}")
        c = s[i]
        if c == stop:
            return "".join(out), i + 1
        if c == "'":
            j = s.index("'", i + 1)
            out.append(s[i + 1:j] if j > i + 1 else "'")
            i = j + 1
        elif c == "\\" and s[i + 1] == "u":
            out.append(chr(int(s[i + 2:i + 6], 16)))
            i += 6
        elif c == "\\":
            out.append(s[i + 1])
            i += 2
        else:
            if not c.isspace():
                out.append(c)
            i += 1


def cldr_lists(ucd, rules):
    """What Latin-ASCII writes for each character it changes: the marks after a Latin
    letter or digit removed, then the rules, character by character."""
    out = {}
    for code in set(rules) | set(ucd.decomp):
        s = ucd.nfd(chr(code))
        if len(s) > 1 and (ord(s[0]) in ucd.latin or ucd.cat.get(ord(s[0])) == "Nd"):
            s = s[0] + "".join(c for c in s[1:] if ucd.cat.get(ord(c)) != "Mn")
        if len(s) > 1 and code not in rules:
            continue  # marks left on a letter that is not Latin: the transform keeps it
        r = "".join(rules.get(ord(c), c) for c in s)
        if r != chr(code):
            out[code] = [r]
    for source, code, cand in DIFFERENCES:
        if source == "cldr":
            if out.get(code) != [cand]:
                fail(f"the CLDR difference at U+{code:04X} no longer applies")
            del out[code]
    return out


def merge(glibc, cldr, ucd):
    keys = set(glibc) | set(cldr) | set(ucd.decomp) | set(ucd.compat)
    direct = {}
    for k in keys:
        g, c, u = glibc.get(k, []), cldr.get(k, []), ucd.candidates(k)
        wide = [s for s in g + u + c if not s.isascii()]
        ascii_ = [s for s in g + c + u if s.isascii()]
        lst = []
        for s in wide + ascii_:
            if s not in lst and s != chr(k):
                lst.append(s)
        if lst:
            direct[k] = lst
    memo = {}

    def first_ascii(k, stack):
        """What an ASCII target gets for k: its first ASCII candidate, else its first
        candidate whose characters all have one."""
        if k in memo:
            return memo[k]
        if k in stack:
            return None
        lst = direct.get(k, [])
        best = next((s for s in lst if s.isascii()), None)
        for s in lst if best is None else []:
            best = fold(s, stack | {k})
            if best is not None:
                break
        memo[k] = best
        return best

    def fold(s, stack):
        if not ucd.stripped(s).strip(" "):
            return None  # a spacing accent (space and a mark) is more than a space
        out = []
        for ch in s:
            f = ch if ch.isascii() else first_ascii(ord(ch), stack)
            if f is None:
                return None
            out.append(f)
        return "".join(out)

    table = {}
    for k, lst in direct.items():
        out = list(lst)
        if not any(s.isascii() for s in lst):
            for s in lst:
                f = fold(s, {k})
                if f is not None and f not in out:
                    out.append(f)
        table[k] = out
    return table


def utf16(s):
    units = []
    for ch in s:
        c = ord(ch)
        if c > 0xFFFF:
            c -= 0x10000
            units += [0xD800 | c >> 10, 0xDC00 | (c & 0x3FF)]
        else:
            units.append(c)
    return units


def render(table):
    keys = sorted(table)
    pool, index, shared = [], [], {}
    for k in keys:
        lst = tuple(table[k])
        if lst not in shared:
            shared[lst] = len(pool)
            pool.append(len(lst))
            for s in lst:
                u = utf16(s)
                pool.append(len(u))
                pool.extend(u)
        index.append(shared[lst])
    if len(pool) > 0xFFFF:
        fail("the pool outgrew 16-bit offsets")
    size = 4 * len(keys) + 2 * len(keys) + 2 * len(pool)
    lines = generator.cpp_header(
        "the C library's translit_* files, CLDR's Latin-ASCII and UnicodeData.txt") + [
        f"// {len(keys)} characters, {len(shared)} distinct lists, {len(pool)} pool units:"
        f" {size} bytes.",
        '#include "translit_table.hpp"',
        "",
        "namespace qel::host::translit {",
        "",
        f"const uint32_t keys[{len(keys)}] = {{",
    ]

    def rows(values, per_line):
        for i in range(0, len(values), per_line):
            lines.append("    " + ", ".join(f"0x{v:04X}" for v in values[i:i + per_line]) + ",")

    rows(keys, 10)
    lines += ["};", f"const uint16_t starts[{len(keys)}] = {{"]
    rows(index, 12)
    lines += ["};", f"const uint16_t pool[{len(pool)}] = {{"]
    rows(pool, 12)
    lines += ["};", f"const size_t count = {len(keys)};", "", "}  // namespace qel::host::translit",
              ""]
    longest = max(len(utf16(s)) for lst in table.values() for s in lst)
    if longest > 32:
        fail(f"a candidate of {longest} units: translit_table.hpp's `longest` is 32")
    return "\n".join(lines), size


def generate():
    ucd = Ucd()
    table = merge(glibc_lists(), cldr_lists(ucd, cldr_rules()), ucd)
    return render(table)


def outputs(args, names):
    text, size = generate()
    if not args.check:
        print(f"translit_table.cpp: {size} bytes of table")
    return [("translit_table.cpp", text)]


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, ["translit_table"], outputs, folder="host/generated"))
