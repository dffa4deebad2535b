#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 16-bit tables of the double-byte schemes that follow the system iconv's
charmaps: charsets/_index-cp936.cpp, _index-cp950.cpp, _index-johab.cpp and
_index-big5-hkscs.cpp, and _index-big5-hkscs-2004.cpp, Python's big5hkscs.

Each scheme is the system iconv's table of its name, because the programs that ask for
these names are written against the system iconv; the C library's charmap of the table is
the base, every two-byte line of it (%IRREVERSIBLE% ones too) a pointer's value, with no
differences applied:
  - cp936: charmap GBK, which the system opens as GBK, CP936, MS936, WINDOWS-936 and
    GB13000. It is Microsoft's code page 936 (the WindowsBestFit table the charmap names)
    with the euro sign at 0x80 and without the user-defined areas. Python's cp936 (its gbk
    codec) lacks only the euro; ICU's windows-936-2000 adds the user-defined areas as
    private use and 0xFF.
  - cp950: charmap BIG5, which the system opens as BIG5, BIG-FIVE, CN-BIG5 and CP950: the
    charmap converts Microsoft's CP950.TXT and reads ETEN's 0xC6A1..0xC8FE as private use,
    as Windows does (ICU's windows-950-2000 reads the same but for its user-defined areas,
    leads 0x81..0xA0 and 0xFA..0xFE, and 0xFF, and writes four box-drawing values by their
    second code; tests/dbcs_test.cpp checks both). Python's cp950 reads 0xC6A1..0xC7FC as
    kana and Cyrillic and writes more values one way.
  - johab: charmap JOHAB (JOHAB, MSCP1361, CP1361), KS C 5601-1992 annex 3: 0x5C is the won
    sign. Python's johab reads 0x5C as the backslash and has the lone jamo 0x8441..0x845D.
  - big5-hkscs: charmap BIG5-HKSCS (BIG5-HKSCS, BIG5HKSCS), HKSCS-2008, and the four codes
    the charmap lists as comments because they read as a letter and a combining mark, which
    the system's converter reads and writes: those are the scheme's pairs. Python's
    big5hkscs is HKSCS-2004, the big5-hkscs-2004 scheme: the same charmap with the
    differences of its row below (what HKSCS-2008 added left out, seven Big5 codes the
    system's table lacks added), checked against Python's codec by tests/dbcs_test.cpp.
The departures of the other owners are listed code by code in tests/tables/*-python.tsv and
checked by tests/dbcs_test.cpp against Python's codecs and iconv(3), not these charmaps.

The pointer is the lead/trail engine's: leads and trails numbered in the order of their
ranges, pointer = lead number * trail count + trail number. What the table does not hold is
the scheme's (schemes/NAME.cpp), and the generator checks that the charmap agrees with it:
the single bytes, the pairs, and the encoder's rule, by which a value is written by its
lowest pointer but for the values the scheme writes by their last: the charmap marks
exactly the other pointers %IRREVERSIBLE%.

Usage: gen_dbcs.py [--check] [--out DIR] [NAME...]
--check exits 77 (skipped) when a charmap is not there.
"""

import gzip
import os
import re
import sys

import generator
from generator import fail

CHARMAPS = "/usr/share/i18n/charmaps"


def span(*ranges):
    out = []
    for first, last in ranges:
        out += range(first, last + 1)
    return out


ASCII = {b: b for b in range(0x80)}

# name: charmap, title words, singles, leads, trails, mapped count, values written by their
# last pointer, pairs (two values).
TABLES = {
    "cp936": dict(
        charmap="GBK", what="Microsoft's code page 936 (GBK) as the system iconv has it",
        singles={**ASCII, 0x80: 0x20AC},
        leads=span((0x81, 0xFE)), trails=span((0x40, 0x7E), (0x80, 0xFE)),
        mapped=21791, last=[], pairs={}),
    "cp950": dict(
        charmap="BIG5", what="Microsoft's code page 950 (Big5) as the system iconv has it",
        singles={**ASCII, 0x80: 0x80},
        leads=span((0xA1, 0xF9)), trails=span((0x40, 0x7E), (0xA1, 0xFE)),
        mapped=13911, last=[0x5341, 0x5345], pairs={}),
    "johab": dict(
        charmap="JOHAB", what="Johab (KS C 5601-1992 annex 3) as the system iconv has it",
        singles={**ASCII, 0x5C: 0x20A9},
        leads=span((0x84, 0xD3), (0xD9, 0xDE), (0xE0, 0xF9)),
        trails=span((0x31, 0x7E), (0x81, 0xFE)),
        mapped=17049, last=[], pairs={}),
    # Python's big5hkscs, HKSCS-2004: the same charmap without what HKSCS-2008 added and
    # with the seven Big5 codes the system's table leaves out (Python reads all seven and
    # writes three; the others' values it writes by their other code, as the system does).
    "big5-hkscs-2004": dict(
        charmap="BIG5-HKSCS",
        what="Big5-HKSCS (HKSCS-2004) as Python's big5hkscs codec has it",
        singles=ASCII,
        leads=span((0x81, 0xFE)), trails=span((0x40, 0x7E), (0xA1, 0xFE)),
        mapped=18459 - 68 + 7,
        last=[0x2550, 0x255E, 0x2561, 0x256A, 0x256D, 0x256E, 0x256F, 0x2570,
              0x5341, 0x5345, 0xFF0F, 0xFF3C],
        pairs={b"\x88\x62": (0x00CA, 0x0304), b"\x88\x64": (0x00CA, 0x030C),
               b"\x88\xa3": (0x00EA, 0x0304), b"\x88\xa5": (0x00EA, 0x030C)},
        # The differences from the charmap.
        drop_singles=[0x80],
        drop=[bytes([0x87, t]) for t in span((0x7A, 0x7E), (0xA1, 0xDF))],
        add={b"\xa1\x5a": 0x2574, b"\xa1\xc3": 0xFFE3, b"\xa1\xc5": 0x02CD,
             b"\xa1\xfe": 0xFF0F, b"\xa2\x40": 0xFF3C, b"\xa2\xcc": 0x5341,
             b"\xa2\xce": 0x5345},
        add_one_way=[b"\xa1\xfe", b"\xa2\x40", b"\xa2\xcc", b"\xa2\xce"]),
    "big5-hkscs": dict(
        charmap="BIG5-HKSCS", what="Big5-HKSCS (HKSCS-2008) as the system iconv has it",
        singles={**ASCII, 0x80: 0x80},
        leads=span((0x81, 0xFE)), trails=span((0x40, 0x7E), (0xA1, 0xFE)),
        mapped=18459,
        last=[0x2550, 0x255E, 0x2561, 0x256A, 0x256D, 0x256E, 0x256F, 0x2570],
        pairs={b"\x88\x62": (0x00CA, 0x0304), b"\x88\x64": (0x00CA, 0x030C),
               b"\x88\xa3": (0x00EA, 0x0304), b"\x88\xa5": (0x00EA, 0x030C)}),
}


def pointer(t, b):
    if b[0] not in t["leads"] or b[1] not in t["trails"]:
        fail(f"{t['charmap']}: {b.hex()} is not a pair of the scheme")
    return t["leads"].index(b[0]) * len(t["trails"]) + t["trails"].index(b[1])


def read_charmap(t):
    """The single bytes, the pointers' values, the one-way pointers and the commented pairs."""
    path = os.path.join(CHARMAPS, t["charmap"] + ".gz")
    line_re = re.compile(r"(%IRREVERSIBLE%|%)?((?:<U[0-9A-F]{4,8}>)+)\s+((?:/x[0-9a-f]{2}){1,2})\s")
    singles, values, one_way, pairs = {}, {}, set(), {}
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("END CHARMAP"):
                break
            m = line_re.match(line)
            if not m:
                continue
            ucs = tuple(int(x, 16) for x in re.findall(r"<U([0-9A-F]+)>", m.group(2)))
            b = bytes(int(x, 16) for x in m.group(3).split("/x")[1:])
            if m.group(1) == "%":  # a comment: only the two-value pairs are read from these
                if len(ucs) == 2:
                    pairs[b] = ucs
                continue
            if len(ucs) != 1:
                fail(f"{path}: {b.hex()} has {len(ucs)} values outside a comment")
            u = ucs[0]
            if len(b) == 1:
                if m.group(1) or b[0] in singles:
                    fail(f"{path}: single byte {b[0]:02X} one-way or seen twice")
                singles[b[0]] = u
                continue
            p = pointer(t, b)
            if p in values:
                fail(f"{path}: {b.hex()} seen twice")
            if 0xD800 <= u <= 0xDFFF or u in (0xFFFE, 0xFFFF) or u > 0x10FFFF:
                fail(f"{path}: {b.hex()}: U+{u:04X} is no character")
            values[p] = u
            if m.group(1):
                one_way.add(p)
    return singles, values, one_way, pairs


def apply_differences(t, singles, values, one_way):
    """The differences a table lists from its charmap, each checked to apply to something."""
    for b in t.get("drop_singles", []):
        if singles.pop(b, None) is None:
            fail(f"{t['charmap']}: no single byte {b:02X} to leave out")
    for b in t.get("drop", []):
        if values.pop(pointer(t, b), None) is None:
            fail(f"{t['charmap']}: no {b.hex()} to leave out")
    for b, u in t.get("add", {}).items():
        p = pointer(t, b)
        if p in values:
            fail(f"{t['charmap']}: {b.hex()} is there already")
        values[p] = u
    one_way.update(pointer(t, b) for b in t.get("add_one_way", []))


def check(name, t, singles, values, one_way, pairs):
    if singles != t["singles"]:
        odd = sorted(set(singles.items()) ^ set(t["singles"].items()))
        fail(f"{name}: the single bytes are not the scheme's: {odd[:5]}")
    if len(values) != t["mapped"]:
        fail(f"{name}: {len(values)} pointers with a value, expected {t['mapped']}")
    if pairs != t["pairs"]:
        fail(f"{name}: the charmap's two-value codes are {sorted(pairs)}, not the scheme's")
    by_value = {}
    for p in sorted(values):
        by_value.setdefault(values[p], []).append(p)
    for ucs, ps in by_value.items():
        written = ps[-1] if ucs in t["last"] else ps[0]
        if set(ps) - {written} != {p for p in ps if p in one_way} or written in one_way:
            fail(f"{name}: U+{ucs:04X}: the charmap writes it otherwise than by pointer {written}")
    unused = [u for u in t["last"] if len(by_value.get(u, [])) < 2]
    if unused:
        fail(f"{name}: U+{unused[0]:04X} is written by its last pointer but has one")


def source(name, t, values):
    path = os.path.join(CHARMAPS, t["charmap"] + ".gz")
    count = max(values) + 1
    changed = "drop" in t
    out = generator.cpp_header(f"the C library's charmap {t['charmap']}"
                               + (" and the differences of its row" if changed else "")) + [
        f"// The table of {name}: {t['what']}.",
        f"// The pointers are the lead/trail engine's, 0..{count - 1}, {len(values)} of them with a value.",
        f"// Base: {os.path.basename(path)} of the C library's charmaps (Debian package locales),",
        "//   every two-byte line, %IRREVERSIBLE% ones too; " +
        ("the differences of its row:" if changed else "no differences applied."),
    ]
    if changed:
        out += ["//   without 0x80 and the 68 codes 0x877A..0x87DF; with 0xA15A U+2574, 0xA1C3 U+FFE3,",
                "//   0xA1C5 U+02CD, 0xA1FE U+FF0F, 0xA240 U+FF3C, 0xA2CC U+5341 and 0xA2CE U+5345",
                "//   (the last four read only)."]
    out += generator.pointer_table("_index-" + name, values, count)
    return "\n".join(out)


def outputs(args, names):
    files = []
    for name in names or TABLES:
        t = TABLES[name]
        path = os.path.join(CHARMAPS, t["charmap"] + ".gz")
        if not os.path.exists(path):
            if args.check:
                generator.skip(f"{path} is not there (Debian package: locales)")
            fail(f"{path} is missing (Debian package: locales)")
        singles, values, one_way, pairs = read_charmap(t)
        apply_differences(t, singles, values, one_way)
        check(name, t, singles, values, one_way, pairs)
        files.append(("_index-" + name + ".cpp", source(name, t, values)))
    return files


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, list(TABLES), outputs, folder="charsets"))
