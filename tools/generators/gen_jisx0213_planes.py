#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the JIS X 0213 planes as 94x94 sets (charsets/_jisx0213-plane*.cpp,
charsets/_jis-*-plane1.cpp), the G0 sets of the ISO-2022-JP-3 and ISO-2022-JP-2004 schemes.

About 300 of their characters lie beyond the BMP, so each plane is a 16-bit table of pointers
(common/qeliconv/pointer_module.hpp): pointer = (first byte - 0x21) * 94 + second byte - 0x21,
the form the host's ISO 2022 engine reads for such a set (host/table94.hpp). The 25 codes of
plane 1 that read as a base and a combining mark have no value: their pairs are the schemes'
(schemes/jisx0213_pairs.hpp), and each source has exactly those.

  _jisx0213-plane1      the system iconv's plane 1, JIS X 0213:2004 (ISO-2022-JP-3 reads it
                        behind ESC $ ( O and ESC $ ( Q): the two-byte codes of its charmap
                        EUC-JISX0213, which gen_jisx0213.py reads too;
  _jisx0213-plane2      plane 2 (ESC $ ( P): the charmap's codes after SS3; Python's
                        iso2022_jp_3 and iso2022_jp_2004 read the same;
  _jis-2004-plane1      Python's iso2022_jp_2004 behind ESC $ ( Q: it reads 1-1-29 as U+2015,
                        1-2-18 as U+007E and 1-2-54/55 as U+2985/U+2986 where the system has
                        U+2014, U+FF5E, U+FF5F and U+FF60 (the same codes as its euc_jis_2004);
  _jis-2000-plane1      Python's iso2022_jp_3 behind ESC $ ( O: _jis-2004-plane1 without the
                        ten characters the 2004 edition added (1-14-1, 1-15-94, 1-47-52,
                        1-47-94, 1-84-7, 1-94-90 .. 1-94-94), which it does not read.
Python's tables are read by decoding every code with the codec. tests/iso2022_jp3_test.cpp
checks each against its source code for code, both ways.

--check exits 77 (skipped) when the charmap is not there.
"""

import codecs
import os
import sys

import gen_jisx0213 as jisx0213
import generator
from generator import fail

COUNT = 94 * 94
# The ten characters JIS X 0213:2004 added to plane 1, by row and cell.
ADDED_2004 = [(14, 1), (15, 94), (47, 52), (47, 94), (84, 7), (94, 90), (94, 91), (94, 92),
              (94, 93), (94, 94)]
# name: (source, what it holds, its count of codes of one value)
TABLES = {
    "_jisx0213-plane1": ("charmap", "JIS X 0213:2004 plane 1", 8797 - 25),
    "_jisx0213-plane2": ("charmap", "JIS X 0213 plane 2", 2436),
    "_jis-2004-plane1": ("iso2022_jp_2004", "JIS X 0213:2004 plane 1", 8797 - 25),
    "_jis-2000-plane1": ("iso2022_jp_3", "JIS X 0213:2000 plane 1", 8787 - 25),
}
ESCAPES = {"iso2022_jp_2004": b"\x1b$(Q", "iso2022_jp_3": b"\x1b$(O"}


def pointer(hi, lo):
    return (hi - 0x21) * 94 + lo - 0x21


def from_charmap(entries, plane):
    """{pointer: values} of plane 1 (the two-byte codes) or 2 (after SS3) of EUC-JISX0213."""
    out = {}
    for b, (values, _) in entries.items():
        if plane == 1 and len(b) == 2 and b[0] >= 0xA1:
            out[pointer(b[0] - 0x80, b[1] - 0x80)] = values
        elif plane == 2 and len(b) == 3:
            out[pointer(b[1] - 0x80, b[2] - 0x80)] = values
    return out


def from_python(codec):
    codecs.lookup(codec)
    out = {}
    for hi in range(0x21, 0x7F):
        for lo in range(0x21, 0x7F):
            try:
                text = (ESCAPES[codec] + bytes([hi, lo])).decode(codec)
            except UnicodeDecodeError:
                continue
            out[pointer(hi, lo)] = tuple(ord(c) for c in text)
    return out


def values_of(name, codes, pairs, plane):
    """Each pointer's one value; checks that the pairs are exactly the header's."""
    values, seen = {}, {}
    for p, vs in codes.items():
        if len(vs) == 2:
            seen[(p // 94 + 1, p % 94 + 1)] = vs
        elif len(vs) == 1 and not 0xD800 <= vs[0] <= 0xDFFF and vs[0] not in (0xFFFE, 0xFFFF):
            values[p] = vs[0]
        else:
            fail(f"{name}: pointer {p} reads as {vs}")
    if seen != (pairs if plane == 1 else {}):
        fail(f"{name}: its pairs are not those of {jisx0213.PAIRS_HEADER}")
    return values


def source(name, origin, what, values):
    beyond = sum(1 for v in values.values() if v > 0xFFFF)
    out = generator.cpp_header(origin) + [
        f"// {what}: {len(values)} codes of one value ({beyond} beyond the BMP), by pointer",
        "// (first byte - 0x21) * 94 + second byte - 0x21." + (
            " The 25 codes that read as a base and a" if "plane 1" in what else ""),
    ]
    if "plane 1" in what:
        out.append("// combining mark are the schemes' pairs (schemes/jisx0213_pairs.hpp).")
    out.append(f"// Base: {origin}; no differences applied.")
    out += generator.pointer_table(name, values, COUNT)
    return "\n".join(out)


def outputs(args, names):
    pairs = jisx0213.read_pairs()
    charmap = None
    files = []
    tables = {}
    for name in names:
        src, what, mapped = TABLES[name]
        plane = 2 if name.endswith("plane2") else 1
        if src == "charmap":
            path = os.path.join(jisx0213.CHARMAPS, "EUC-JISX0213.gz")
            if not os.path.exists(path):
                if args.check:
                    generator.skip(f"{path} is not there (Debian package: locales)")
                fail(f"{path} is missing (Debian package: locales)")
            if charmap is None:
                title, charmap = jisx0213.read_charmap("EUC-JISX0213")
            origin = f"the C library's charmap EUC-JISX0213 ({title})"
            codes = from_charmap(charmap, plane)
        else:
            origin = f"Python's codec {src} behind {ESCAPES[src][1:].decode()}"
            codes = from_python(src)
        values = values_of(name, codes, pairs, plane)
        if len(values) != mapped:
            fail(f"{name}: {len(values)} codes of one value, expected {mapped}")
        tables[name] = values
        files.append((name + ".cpp", source(name, origin, what, values)))
    if "_jis-2004-plane1" in tables and "_jis-2000-plane1" in tables:
        added = {pointer(0x20 + r, 0x20 + c) for r, c in ADDED_2004}
        rest = {p: v for p, v in tables["_jis-2004-plane1"].items() if p not in added}
        if rest != tables["_jis-2000-plane1"]:
            fail("iso2022_jp_3's plane 1 is not iso2022_jp_2004's without the 2004 additions")
    return files


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, list(TABLES), outputs, folder="charsets"))
