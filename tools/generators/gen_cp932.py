#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes charsets/_index-cp932.cpp, the 16-bit table of the cp932 scheme.

cp932 is Microsoft's code page 932 as the system iconv has it under CP932, WINDOWS-31J,
MS932, csWindows31J, SJIS-WIN and SJIS-OPEN (one table under all six names): Shift_JIS with
NEC's row 13, NEC's selection of the IBM extensions (leads 0xED, 0xEE), the IBM extensions
(0xFA..0xFC) and the user-defined area 0xF040..0xF9FC as U+E000..U+E757, read and written.
It follows the system iconv rather than Python's cp932 codec because the programs that ask
for CP932 by name (libarchive, git, libxml2) are written against the system iconv; Python's
departures are listed code by code in tests/tables/cp932-python.tsv and checked there.

Base: the C library's charmap WINDOWS-31J (/usr/share/i18n/charmaps/WINDOWS-31J.gz), which
is the system's table: every two-byte line of it, %IRREVERSIBLE% lines included, is a
pointer's value; no differences applied. The pointer is the Shift_JIS one, as the lead/trail
engine computes it: leads 0x81..0x9F, 0xE0..0xFC, trails 0x40..0x7E, 0x80..0xFC, pointer =
lead number * 188 + trail number.

What the table does not hold is the scheme's (schemes/cp932.cpp), and the generator checks
that the charmap agrees with it, so that the description and the data cannot drift apart:
  - the single bytes: ASCII as itself (0x5C REVERSE SOLIDUS, 0x7E TILDE) and 0xA1..0xDF the
    half-width katakana U+FF61..U+FF9F; 0x80, 0xA0 and 0xFD..0xFF are nothing;
  - the encoder writes a value by its lowest pointer outside NEC's selection of the IBM
    extensions (pointers 8272..8835): the charmap marks exactly the other pointers of each
    value %IRREVERSIBLE%.
The converter writes some values the charmap does not list (U+00A5 as 0x5C, U+203E as 0x7E,
U+00A2 as 0x8191, ...); those are the scheme's aliases, checked against the system iconv by
tests/cp932_test.cpp.

Cross-check, where installed: index jis0208 of the WHATWG Encoding Standard (the shift_jis
scheme's table) holds the same value at every pointer but the 1880 of the user-defined area,
which the Standard's decoder reads as private use outside its index.

Usage: gen_cp932.py [--check] [--out DIR] [--whatwg DIR]
--check exits 77 (skipped) when the charmap is not there.
"""

import gzip
import os
import re
import sys

import generator
from generator import fail

CHARMAP = "/usr/share/i18n/charmaps/WINDOWS-31J.gz"
NAME = "_index-cp932"

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
MAPPED = 9604                      # 7724 as in index jis0208, and 1880 user-defined
COUNT = 11104                      # up to the last, 0xFC4B
NEC_SELECTED = range(8272, 8836)   # 0xED40..0xEEFC: written by their other pointer
USER_DEFINED = range(8836, 10716)  # 0xF040..0xF9FC


def pointer(lead, trail):
    return LEADS.index(lead) * len(TRAILS) + TRAILS.index(trail)


def read_charmap(path):
    """The single bytes, the pointers' values, and the pointers marked %IRREVERSIBLE%."""
    line_re = re.compile(r"(%IRREVERSIBLE%)?<U([0-9A-F]{4})>\s+((?:/x[0-9a-f]{2}){1,2})\s")
    singles, values, one_way = {}, {}, set()
    title = None
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("% WINDOWS-31J") or line.startswith("% Last changed"):
                title = (title + "; " if title else "") + line[2:].strip()
            if line.startswith("END CHARMAP"):
                break
            m = line_re.match(line)
            if not m:
                continue
            ucs = int(m.group(2), 16)
            b = bytes(int(x, 16) for x in m.group(3).split("/x")[1:])
            if len(b) == 1:
                if m.group(1) or b[0] in singles:
                    fail(f"{path}: single byte {b[0]:02X} one-way or seen twice")
                singles[b[0]] = ucs
                continue
            if b[0] not in LEADS or b[1] not in TRAILS:
                fail(f"{path}: {b.hex()} is not a Shift_JIS pair")
            p = pointer(b[0], b[1])
            if p in values:
                fail(f"{path}: {b.hex()} seen twice")
            if 0xD800 <= ucs <= 0xDFFF or ucs in (0xFFFE, 0xFFFF):
                fail(f"{path}: {b.hex()}: U+{ucs:04X} is no character")
            values[p] = ucs
            if m.group(1):
                one_way.add(p)
    if not title:
        fail(f"{path}: no title lines")
    return title, singles, values, one_way


def check(singles, values, one_way):
    want = {b: b for b in range(0x80)}
    want.update({b: 0xFF61 + b - 0xA1 for b in range(0xA1, 0xE0)})
    if singles != want:
        odd = sorted(set(singles.items()) ^ set(want.items()))
        fail(f"single bytes are not ASCII and the half-width katakana: {odd[:5]}")
    if len(values) != MAPPED or max(values) + 1 != COUNT:
        fail(f"{len(values)} pointers up to {max(values)}, expected {MAPPED} up to {COUNT - 1}")
    for k, p in enumerate(USER_DEFINED):
        if values.get(p) != 0xE000 + k:
            fail(f"pointer {p} is not U+{0xE000 + k:04X} of the user-defined area")
    # The encoder's rule: the lowest pointer of each value outside NEC's selection.
    by_value = {}
    for p in sorted(values):
        by_value.setdefault(values[p], []).append(p)
    for ucs, ps in by_value.items():
        written = [p for p in ps if p not in NEC_SELECTED][:1] or ps[:1]
        if set(ps) - set(written) != {p for p in ps if p in one_way} or written[0] in one_way:
            fail(f"U+{ucs:04X}: the charmap writes it otherwise than by pointer {written[0]}")


def cross_check(values, whatwg):
    """Differences from index jis0208, where it is here: the user-defined area only."""
    path = os.path.join(whatwg, "index-jis0208.txt")
    if not os.path.exists(path):
        return None
    index = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.split("\t")
                index[int(fields[0])] = int(fields[1], 16)
    odd = [p for p in sorted(set(index) | set(values))
           if index.get(p) != values.get(p) and p not in USER_DEFINED]
    if odd:
        fail(f"index jis0208 differs outside the user-defined area at pointers {odd[:10]}")
    return len(index)


def source(title, values):
    out = generator.cpp_header("the C library's charmap WINDOWS-31J") + [
        "// The table of cp932, Microsoft's code page 932 as the system iconv has it: JIS X 0208",
        "// with NEC's row 13, NEC's selection of the IBM extensions, the IBM extensions and the",
        "// user-defined area (pointers 8836..10715, 0xF040..0xF9FC, as U+E000..U+E757). The",
        f"// pointers are Shift_JIS's, 0..{COUNT - 1}, {len(values)} of them with a value.",
        "// Base: WINDOWS-31J.gz of the C library's charmaps (Debian package locales),",
        f"//   {title};",
        "//   every two-byte line, %IRREVERSIBLE% ones too; no differences applied.",
    ]
    out += generator.pointer_table(NAME, values, COUNT)
    return "\n".join(out)


def outputs(args, names):
    if not os.path.exists(CHARMAP):
        if args.check:
            generator.skip(f"{CHARMAP} is not there (Debian package: locales)")
        fail(f"{CHARMAP} is missing (Debian package: locales)")
    title, singles, values, one_way = read_charmap(CHARMAP)
    check(singles, values, one_way)
    cross_check(values, args.whatwg)
    return [(NAME + ".cpp", source(title, values))]


def options(ap):
    ap.add_argument("--whatwg", metavar="DIR",
                    default=os.environ.get("QEL_WHATWG", "/work/shared/whatwg"),
                    help="the folder of index jis0208, for a cross-check (default: %(default)s)")


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, [NAME], outputs, folder="charsets", options=options))
