#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 16-bit tables of the JIS X 0213 schemes and of euc-jp-ms (charsets/_index-*.cpp).

One table per distinct table of its source, each exact to it:
  _index-euc-jisx0213    the system iconv's EUC-JISX0213: its charmap EUC-JISX0213, which is
                         JIS X 0213:2004 (the ten characters the 2004 edition added, 1-14-1
                         ... 1-94-94, and 2-93-27 as U+9B1C are in it);
  _index-shift_jisx0213  the system iconv's SHIFT_JISX0213: its charmap SHIFT_JISX0213;
  _index-shift_jis-2004  Python's shift_jis_2004, read by decoding every code with the codec:
                         it reads 1-1-29 as U+2015 and 1-2-54/55 as U+2985/U+2986 where the
                         system has U+2014, U+FF5F, U+FF60, and 0x815F and 0x81B0 as U+005C and
                         U+007E where the system has U+FF3C and U+FF5E;
  _index-euc-jis-2004    Python's euc_jis_2004: the three codes above, and JIS X 0212 after SS3
                         in the rows of plane 2 that JIS X 0213 leaves empty (2, 6, 7, 9..11,
                         16..77), as EUC-JP has it there; a value both sets have is written by
                         its JIS X 0213 code (the scheme's fallback rows);
  _index-euc-jp-ms       the system iconv's EUC-JP-MS: its charmap EUC-JP-MS (JIS X 0208
                         with NEC's and IBM's extensions, JIS X 0212 and the user-defined
                         areas 0xF5A1..0xFEFE and 0x8FF5A1..0x8FFEFE as U+E000..U+E757).
Python's 2000 edition (euc_jisx0213, shift_jisx0213) is not written: no tool but Python
has it.  The sources' differences are checked by tests/jisx0213_test.cpp from
tests/tables/jisx0213-differences.tsv.

Pointers. The EUC forms are a lead/trail scheme with a prefixed second area (leadtrail.h):
leads 0x8E, 0xA1..0xFE (EUC-JP-MS: 0xA0..0xFE), trails 0xA1..0xFE, pointer = lead number *
94 + trail number; the codes after SS3 (0x8F) are the pointers after those, numbered by the
leads after SS3 (0xA1..0xFE; EUC-JP-MS: 0xA1..0xFF). The Shift_JIS forms have Shift_JIS's pointers
(leads 0x81..0x9F, 0xE0..0xFC, trails 0x40..0x7E, 0x80..0xFC). The 25 codes that read as a
base and a combining mark are no value in the table: their pairs are the scheme's
(schemes/jisx0213_pairs.hpp), and the generator checks that each source has exactly those.
The single bytes are the schemes' too, and checked here against each source.

Usage: gen_jisx0213.py [--check] [--out DIR] [NAME...]
--check exits 77 (skipped) when a charmap is not there.
"""

import codecs
import gzip
import os
import re
import sys

import generator
from generator import fail

CHARMAPS = "/usr/share/i18n/charmaps"
PAIRS_HEADER = os.path.join(generator.ROOT, "schemes", "jisx0213_pairs.hpp")

EUC_TRAILS = list(range(0xA1, 0xFF))
SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFC + 1))


class Layout:
    """The lead/trail layout of a scheme: its leads and trails, and the leads after SS3."""

    def __init__(self, leads, trails, prefix_leads=()):
        self.leads, self.trails, self.prefix_leads = leads, trails, list(prefix_leads)
        self.area = len(leads) * len(trails)

    def pointer(self, b):
        """The pointer of the two- or three-byte code b, or None."""
        leads, base = self.leads, 0
        if len(b) == 3 and b[0] == 0x8F and self.prefix_leads:
            leads, base, b = self.prefix_leads, self.area, b[1:]
        if len(b) != 2 or b[0] not in leads or b[1] not in self.trails:
            return None
        return base + leads.index(b[0]) * len(self.trails) + self.trails.index(b[1])

    def codes(self):
        return ([bytes([a, t]) for a in self.leads for t in self.trails] +
                [bytes([0x8F, a, t]) for a in self.prefix_leads for t in self.trails])


# EUC: 0x8E is a lead whose first trails are the half-width katakana; SS3 (0x8F) comes before
# plane 2 (JIS X 0212 in EUC-JP-MS). The system's EUC-JP-MS waits for a trail after 0xA0 and
# after SS3 0xFF, bytes that begin no character of it, and reads the pair as invalid: there
# they are leads of empty rows.
EUC = Layout([0x8E] + list(range(0xA1, 0xFF)), EUC_TRAILS, range(0xA1, 0xFF))
EUC_MS = Layout([0x8E] + list(range(0xA0, 0xFF)), EUC_TRAILS, range(0xA1, 0x100))
SJIS = Layout(SJIS_LEADS, SJIS_TRAILS)

# name: (layout, source kind, source, single bytes as they read, codes of one value)
ASCII = {b: b for b in range(0x80)}
SJIS_SINGLES = {**ASCII, 0x5C: 0x00A5, 0x7E: 0x203E}
SJIS_SINGLES.update({b: 0xFF61 + b - 0xA1 for b in range(0xA1, 0xE0)})
MS_SINGLES = {b: b for b in list(range(0x8E)) + list(range(0x90, 0xA0))}
TABLES = {
    # JIS X 0213:2004 has 11233 characters, 25 of them a base and a mark: 11208 codes of one
    # value (303 beyond the BMP), and in EUC the 63 katakana after SS2
    "_index-euc-jisx0213": (EUC, "charmap", "EUC-JISX0213", ASCII, 11271),
    "_index-shift_jisx0213": (SJIS, "charmap", "SHIFT_JISX0213", SJIS_SINGLES, 11208),
    "_index-shift_jis-2004": (SJIS, "python", "shift_jis_2004", SJIS_SINGLES, 11208),
    # Python's EUC adds JIS X 0212 in the rows of plane 2 that JIS X 0213 leaves empty: 6067
    # codes, of which the values JIS X 0213 has too are written by their JIS X 0213 code
    "_index-euc-jis-2004": (EUC, "python", "euc_jis_2004", ASCII, 11271 + 6067),
    # JIS X 0208 6879, NEC's row 13 83, JIS X 0212 6067, IBM's extensions after SS3 106 (the
    # rest of them are JIS X 0212's), the two user-defined areas 940 each, the katakana 63
    "_index-euc-jp-ms": (EUC_MS, "charmap", "EUC-JP-MS", MS_SINGLES, 15078),
}


def read_charmap(name):
    """Title, {code bytes: (values, one-way)} of every line, the commented pairs too."""
    path = os.path.join(CHARMAPS, name + ".gz")
    line_re = re.compile(r"^(%IRREVERSIBLE%|%)?((?:<U[0-9A-F]{4,8}>)+)\s+((?:/x[0-9a-f]{2}){1,3})\s")
    out, title = {}, []
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("% Last changed") or (line.startswith("% ") and not title):
                title.append(line[2:].strip())
            if line.startswith("END CHARMAP"):
                break
            m = line_re.match(line)
            if not m:
                continue
            values = tuple(int(x, 16) for x in re.findall(r"<U([0-9A-F]+)>", m.group(2)))
            if m.group(1) == "%" and len(values) == 1:
                continue  # a comment that happens to look like a line
            b = bytes(int(x, 16) for x in m.group(3).split("/x")[1:])
            if b in out:
                fail(f"{path}: {b.hex()} seen twice")
            out[b] = (values, m.group(1) == "%IRREVERSIBLE%")
    return "; ".join(title), out


def read_python(codec, layout):
    """{code bytes: (values, False)} of every code the codec reads, single bytes included."""
    out = {}
    for b in [bytes([x]) for x in range(256)] + layout.codes():
        try:
            text = b.decode(codec)
        except UnicodeDecodeError:
            continue
        out[b] = (tuple(ord(c) for c in text), False)
    return out


def read_pairs():
    """The pairs of schemes/jisx0213_pairs.hpp: {(plane-1 row, cell): (first, second)}."""
    pairs = {}
    with open(PAIRS_HEADER, encoding="utf-8") as f:
        for m in re.finditer(r"\{(\d+), (\d+), 0x([0-9A-F]{4}), 0x([0-9A-F]{4})\}", f.read()):
            pairs[(int(m.group(1)), int(m.group(2)))] = (int(m.group(3), 16), int(m.group(4), 16))
    if len(pairs) != 25:
        fail(f"{PAIRS_HEADER}: {len(pairs)} pairs, expected 25")
    return pairs


def row_cell(layout, b):
    if layout is not SJIS:
        return (b[0] - 0xA0, b[1] - 0xA0) if len(b) == 2 and b[0] >= 0xA1 else None
    lead, trail = b
    row = 2 * (lead - 0x81 if lead < 0xA0 else lead - 0xC1) + 1
    if trail >= 0x9F:
        return (row + 1, trail - 0x9E)
    return (row, trail - 0x3F - (trail >= 0x80))


def build(name, layout, entries, singles, pairs):
    """The pointers' values; checks the single bytes, the pairs and the encoder's rule."""
    got = {b[0]: v[0][0] for b, v in entries.items() if len(b) == 1}
    if got != singles:
        odd = sorted(set(got.items()) ^ set(singles.items()))
        fail(f"{name}: the single bytes are not the scheme's: {odd[:6]}")
    values, seen_pairs, one_way = {}, {}, set()
    for b, (vs, irreversible) in entries.items():
        if len(b) == 1:
            continue
        p = layout.pointer(b)
        if p is None:
            fail(f"{name}: {b.hex()} is not a code of the scheme")
        if len(vs) == 2:
            seen_pairs[row_cell(layout, b)] = vs
            continue
        if len(vs) != 1 or 0xD800 <= vs[0] <= 0xDFFF or vs[0] in (0xFFFE, 0xFFFF):
            fail(f"{name}: {b.hex()} reads as {vs}")
        values[p] = vs[0]
        if irreversible:
            one_way.add(p)
    if seen_pairs != pairs:
        fail(f"{name}: its pairs are not those of {PAIRS_HEADER}")
    # The encoder writes a value by its lowest pointer: the charmap marks exactly the others.
    by_value = {}
    for p in sorted(values):
        by_value.setdefault(values[p], []).append(p)
    marked = {p for ps in by_value.values() for p in ps[1:]}
    if one_way and one_way != marked:
        fail(f"{name}: the one-way codes are not the values' later pointers")
    return values


# The rows after SS3 that Python's euc_jis_2004 fills with JIS X 0212 (schemes/euc-jis-2004.cpp
# gives them as the scheme's fallback pointers).
FALLBACK_ROWS = [2, 6, 7, 9, 10, 11] + list(range(16, 78))


def python_writes(codec, layout, values, fallback):
    """Python's encoder writes every value by its lowest pointer, outside the fallback
    pointers where the value has another."""
    by_value = {}
    for p in sorted(values):
        by_value.setdefault(values[p], []).append(p)
    for u, ps in by_value.items():
        p = ([q for q in ps if q not in fallback] or ps)[0]
        try:
            b = chr(u).encode(codec)
        except UnicodeEncodeError:
            fail(f"{codec} does not write U+{u:04X}")
        if len(b) > 1 and layout.pointer(b) != p:
            fail(f"{codec} writes U+{u:04X} as {b.hex()}, not by pointer {p}")


def source(name, layout, origin, title, values, pairs):
    count = max(values) + 1
    kind = f"EUC (0x8F codes from pointer {layout.area})" if layout is not SJIS else "Shift_JIS"
    out = generator.cpp_header(origin) + [
        f"// The table of {name[len('_index-'):]}, by {kind} pointers, 0..{count - 1},"
        f" {len(values)} of them with a value" + (
            "; the 25 codes that read as a base and a" if pairs else "."),
    ] + (["// combining mark are the scheme's pairs (schemes/jisx0213_pairs.hpp)."] if pairs else []) + [
        f"// Base: {origin}" + (f", {title}" if title else "") + "; no differences applied.",
    ]
    out += generator.pointer_table(name, values, count)
    return "\n".join(out)


def outputs(args, names):
    pairs = read_pairs()
    files = []
    for name in names:
        layout, kind, src, singles, mapped = TABLES[name]
        if kind == "charmap":
            if not os.path.exists(os.path.join(CHARMAPS, src + ".gz")):
                if args.check:
                    generator.skip(f"{CHARMAPS}/{src}.gz is not there (Debian package: locales)")
                fail(f"{CHARMAPS}/{src}.gz is missing (Debian package: locales)")
            title, entries = read_charmap(src)
            origin = f"the C library's charmap {src}"
            table_pairs = pairs if src != "EUC-JP-MS" else {}
        else:
            codecs.lookup(src)
            title, entries = "", read_python(src, layout)
            origin = f"Python's codec {src}"
            table_pairs = pairs
        values = build(name, layout, entries, singles, table_pairs)
        if mapped and len(values) != mapped:
            fail(f"{name}: {len(values)} codes of one value, expected {mapped}")
        if kind == "python":
            fallback = set()
            if src == "euc_jis_2004":
                fallback = {layout.pointer(bytes([0x8F, 0xA0 + r, t])) for r in FALLBACK_ROWS
                            for t in EUC_TRAILS}
                # They hold JIS X 0212 as Python's euc_jp reads it, and nothing else.
                for b, (vs, _) in entries.items():
                    if len(b) == 3 and layout.pointer(b) in fallback:
                        if b.decode("euc_jp", "replace") != chr(vs[0]):
                            fail(f"euc_jis_2004 reads {b.hex()} otherwise than euc_jp")
            python_writes(src, layout, values, fallback)
        files.append((name + ".cpp", source(name, layout, origin, title, values, table_pairs)))
    return files


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, list(TABLES), outputs, folder="charsets"))
