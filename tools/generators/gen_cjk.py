#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 14-bit CJK table modules charsets/<name>.cpp.

Each table holds one national two-byte set, its codes the 7-bit pairs 0x2121..0x7E7E.

Base: the C library's charmaps (/usr/share/i18n/charmaps), read through the EUC form
that the system iconv uses for the set, so that EUC-JP, EUC-CN and ISO-2022-CN users get
from our tables what they get from the system iconv:
  jis_x0208-1983   EUC-JP, code set 1 (two bytes 0xA1..0xFE)
  jis_x0212-1990   EUC-JP, code set 3 (0x8F and two bytes)
  gb_2312-80       GB2312 (EUC-CN), code set 1
  cns11643-plane1  EUC-TW, code set 1 (two bytes)
  cns11643-plane2  EUC-TW, code set 2 plane 2 (0x8E 0xA2 and two bytes)
  ks_x1001-2002    EUC-KR, code set 1 (the set ISO-2022-KR shifts out to)

Cross-checks, read where installed: Perl's Encode (jis0208-raw, jis0212-raw, gb2312-raw),
Python's codecs (euc_jp, gb2312). A cross-check may differ from the base only at the
codes listed in DIFFERENCES; anything else stops the generator. Where they differ, the
base wins:
  JIS X 0212 0x2237 (TILDE): Perl and Python give U+007E, the charmap and the system
    iconv U+FF5E. We take U+FF5E: U+007E is ASCII, which EUC-JP writes as code set 0,
    so 0x8F 0xA2 0xB7 would not round-trip.
  JIS X 0208 0x2140 (U+FF3C, FULLWIDTH REVERSE SOLIDUS) and GB 2312 0x2124 (U+30FB,
    KATAKANA MIDDLE DOT) and 0x212A (U+2015): all three sources agree here; the other
    mappings seen in the field (U+005C, U+00B7, U+2014) are vendor variants that the
    system iconv does not use for these sets.
  JIS X 0208 0x7425 and 0x7426 (U+51DC, U+7199) were added in 1990; every source
    carries them, so jis_x0208-1983 holds the 6879 characters that EUC-JP readers expect.
  KS X 1001 0x2268 (U+327E, the circled postal mark of the 2002 edition): the charmap and
    the system iconv have it; Perl's ksc5601-raw and Python's euc_kr (which also lacks
    0x2454, U+3164 HANGUL FILLER) are of the edition before.
CNS 11643 has no cross-check here; the tests compare it with the system iconv.

NAME is a set's module name; --check ignores the package versions a header names, which
may differ between machines while the tables may not.
"""

import codecs
import gzip
import os
import re
import subprocess
import sys

import generator
from generator import fail

CHARMAPS = "/usr/share/i18n/charmaps"

# name, set, charmap, EUC prefix, mapped count, Perl encoding, Python (codec, prefix)
SETS = [
    ("jis_x0208-1983", "JIS X 0208-1983 (with the two characters of 1990)", "EUC-JP", b"",
     6879, "jis0208-raw", ("euc_jp", b"")),
    ("jis_x0212-1990", "JIS X 0212-1990", "EUC-JP", b"\x8f", 6067, "jis0212-raw",
     ("euc_jp", b"\x8f")),
    ("gb_2312-80", "GB 2312-80", "GB2312", b"", 7445, "gb2312-raw", ("gb2312", b"")),
    ("cns11643-plane1", "CNS 11643-1992, plane 1", "EUC-TW", b"", 5867, None, None),
    ("cns11643-plane2", "CNS 11643-1992, plane 2", "EUC-TW", b"\x8e\xa2", 7650, None, None),
    ("ks_x1001-2002", "KS X 1001:2002 (KS C 5601)", "EUC-KR", b"", 8227, "ksc5601-raw",
     ("euc_kr", b"")),
]

# (set, code, cross-check, its value): the known places where a cross-check departs
# from the base; the base value is kept (see the header above).
DIFFERENCES = [
    ("jis_x0212-1990", 0x2237, "perl", 0x007E),
    ("jis_x0212-1990", 0x2237, "python", 0x007E),
    ("ks_x1001-2002", 0x2268, "perl", None),
    ("ks_x1001-2002", 0x2268, "python", None),
    ("ks_x1001-2002", 0x2454, "python", None),
]


def read_charmap(charmap, prefix):
    path = os.path.join(CHARMAPS, charmap + ".gz")
    if not os.path.exists(path):
        fail(f"{path} is missing (Debian package: locales)")
    line_re = re.compile(r"<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9a-fA-F]{2})+)\s")
    table = {}
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            # EUC-TW repeats plane 1 behind 0x8E 0xA1 as one-way lines; they carry
            # the same values as the two-byte form and are not the two-byte form.
            if line.startswith("%IRREVERSIBLE%"):
                line = line[len("%IRREVERSIBLE%"):]
            m = line_re.match(line)
            if not m:
                continue
            b = bytes(int(x, 16) for x in m.group(2).split("/x")[1:])
            if len(b) != len(prefix) + 2 or not b.startswith(prefix):
                continue
            hi, lo = b[len(prefix)], b[len(prefix) + 1]
            if not (0xA1 <= hi <= 0xFE and 0xA1 <= lo <= 0xFE):
                continue
            code = ((hi & 0x7F) << 8) | (lo & 0x7F)
            ucs = int(m.group(1), 16)
            if code in table and table[code] != ucs:
                fail(f"{charmap}: code {code:04X} has two values")
            table[code] = ucs
    return table


def read_perl(encoding):
    script = r"""
use Encode;
print "$Encode::VERSION\n";
for my $h (0x21..0x7E) { for my $l (0x21..0x7E) {
  my $s = Encode::decode($ARGV[0], pack("CC", $h, $l), Encode::FB_QUIET);
  printf "%04X %04X\n", $h * 256 + $l, ord($s) if length($s) == 1;
}}
"""
    try:
        out = subprocess.run(["perl", "-e", script, encoding], capture_output=True, text=True,
                             check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        return None, None
    table = {}
    for line in out[1:]:
        if line:
            a, b = line.split()
            table[int(a, 16)] = int(b, 16)
    return table, "Perl Encode " + out[0]


def read_python(codec, prefix):
    table = {}
    for hi in range(0x21, 0x7F):
        for lo in range(0x21, 0x7F):
            try:
                s = codecs.decode(prefix + bytes([hi | 0x80, lo | 0x80]), codec)
            except UnicodeDecodeError:
                continue
            if len(s) == 1:
                table[(hi << 8) | lo] = ord(s)
    return table


def package_version(package):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cross_check(name, base, other, label):
    declared = {(c, v) for s, c, l, v in DIFFERENCES if s == name and l == label}
    found = set()
    for code in sorted(set(base) | set(other)):
        if base.get(code) != other.get(code):
            found.add((code, other.get(code)))
    if found != declared:
        extra = sorted(found - declared)
        missing = sorted(declared - found)
        fail(f"{name}: {label} differs from the base at undeclared codes "
             f"{[(hex(c), v) for c, v in extra]} or no longer at {missing}")
    return sorted(found)


def check_base(name, table, count):
    if len(table) != count:
        fail(f"{name}: {len(table)} characters in the base, expected {count}")
    seen = {}
    for code, ucs in sorted(table.items()):
        if ucs >= 0xFFFE or ucs < 0x80:
            fail(f"{name}: code {code:04X} maps to U+{ucs:04X}")
        if ucs in seen:
            fail(f"{name}: U+{ucs:04X} at both {seen[ucs]:04X} and {code:04X}")
        seen[ucs] = code


def render(name, title, charmap, prefix, table, notes):
    out = generator.cpp_header(os.path.join(CHARMAPS, charmap + ".gz"))
    out.append(f"// {title}: two-byte codes 0x2121..0x7E7E, {len(table)} characters.")
    where = f"charmap {charmap}"
    if prefix:
        where += " behind " + " ".join(f"0x{b:02X}" for b in prefix)
    out.append(f"// Base: the C library's {where} (locales {package_version('locales')}).")
    for note in notes:
        out.append("// " + note)
    out += table_body(name, table)
    return "\n".join(out) + "\n"


def table_body(name, table):
    """The part of a 14-bit table module after its opening comment: the rows, the row
    pointers and the registration line."""
    out = []
    out.append("#include <qeliconv/charset_module.hpp>")
    out.append("")
    out.append("namespace {")
    out.append("// clang-format off")
    rows = sorted({code >> 8 for code in table})
    for row in rows:
        out.append(f"constexpr qel::row_14 row_{row:02x} = {{")
        for start in range(0, 128, 16):
            vals = []
            for lo in range(start, start + 16):
                ucs = table.get((row << 8) | lo)
                vals.append("UCS_BAD_CHAR" if ucs is None else f"0x{ucs:04X}")
            out.append(f"  /* {row:02X}{start >> 4:X}_ */ " + ", ".join(vals) + ",")
        out.append("};")
    out.append("constexpr qel::to_ucs_14 to_ucs = {")
    for start in range(0, 128, 16):
        ptrs = [f"row_{r:02x}.data()" if r in rows else "nullptr" for r in range(start, start + 16)]
        out.append(f"  /* {start >> 4:X}_ */ " + ", ".join(ptrs) + ",")
    out.append("};")
    out.append("// clang-format on")
    out.append("}  // namespace")
    out.append("")
    out.append(f'QEL_TABLE_MODULE("{name}", to_ucs);')
    return out


def outputs(args, names):
    files = []
    for name, title, charmap, prefix, count, perl_enc, py in SETS:
        if name not in names:
            continue
        base = read_charmap(charmap, prefix)
        check_base(name, base, count)
        notes = []
        if perl_enc:
            perl, version = read_perl(perl_enc)
            if perl is None:
                print(f"gen_cjk.py: Perl Encode not found, {name} not cross-checked with it",
                      file=sys.stderr)
            else:
                diffs = cross_check(name, base, perl, "perl")
                notes.append(f"Cross-check: Perl Encode {perl_enc}: " + describe(base, diffs))
        if py:
            diffs = cross_check(name, base, read_python(*py), "python")
            notes.append(f"Cross-check: Python codec {py[0]}: " + describe(base, diffs))
        if name == "jis_x0208-1983":
            notes.append("0x7425 and 0x7426 are the two characters added in 1990; EUC-JP "
                         "readers expect them.")
        files.append((name + ".cpp", render(name, title, charmap, prefix, base, notes)))
    return files


def describe(base, diffs):
    if not diffs:
        return "agrees at every code."
    return "; ".join(f"0x{c:04X} has no character there, the base's U+{base[c]:04X} is kept"
                     if v is None else
                     f"0x{c:04X} gives U+{v:04X} there, the base U+{base[c]:04X} is kept"
                     for c, v in diffs) + "."


def without_versions(text):
    return re.sub(r"\((locales|Perl Encode|Python) [^)]*\)", "(...)", text)


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, [s[0] for s in SETS], outputs, folder="charsets",
                            normalise=without_versions))
