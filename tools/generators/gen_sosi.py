#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the IBM double-byte EBCDIC pages: charsets/_index-ibm-NNN.cpp, the 16-bit table of
each, and schemes/ibm-NNN_pXXX-YYYY.cpp, its SO/SI scheme (common/qeliconv/sosi.h).

Source: ICU's converters, run through its `uconv` command as an oracle (ICU 72 here; the
converter names are ICU's, ibm-930_P120-1999 ...). For each page the generator reads every
single byte, every pair 0x40..0xFE x 0x40..0xFE between SO and SI, and writes every code
point; what ICU reads is the table, what it writes differently from the table's lowest
pointer of a value is the scheme's `encodes` list. ICU's fallbacks (uconv --fallback) are
left out, as uconv leaves them out by default. The generator fails when ICU reads a code as
more than one value, or does not write a value it reads.

Why ICU and not the system iconv, which has IBM930 ... too: the system reads the same
tables, but writes some characters a page lacks as its SUB byte 0x3F and reports success,
writes ICU's fallbacks, writes REVERSE SOLIDUS and TILDE as the yen sign and overline bytes
(IBM930, IBM939) and REVERSE SOLIDUS as 0x5B, a dollar sign (IBM1371), which read back as
those signs. Those departures are listed in tests/tables/ibm-dbcs-iconv.tsv and checked by
tests/sosi_test.cpp; the system's names are refused with these modules meant
(host/refused_names.inc).

The single-byte halves are none of the project's EBCDIC table sets (they leave codes of
cp037 and cp290 unmapped, or hold katakana or Latin where those have others), so each is the
page's own, pointers 0..255 of its table. IBM1390 and IBM1399 read 25 pairs as two values each,
a base and a combining mark (か゚ U+304B U+309A): those are the scheme's `pairs`, holes in the
table; the generator checks that ICU writes each base alone and joins the two into the pair.

Usage: gen_sosi.py [--check] [--out DIR] [NAME...]
--check exits 77 (skipped) when uconv is not there.
"""

import shutil
import subprocess
import sys

import generator
from generator import fail

# page: (ICU converter, the names ICU gives it that mean no other table elsewhere, title)
PAGES = {
    "930": ("ibm-930_P120-1999", ["ibm-5026", "x-IBM930", "x-IBM930A"],
            "Japanese katakana-kanji, host code page 290 with double-byte 300"),
    "933": ("ibm-933_P110-1995", ["x-IBM933"], "Korean, host code pages 833 and 834"),
    "935": ("ibm-935_P110-1999", ["x-IBM935"],
            "Simplified Chinese, host code pages 836 and 837"),
    "937": ("ibm-937_P110-1999", ["x-IBM937"],
            "Traditional Chinese, host code pages 37 and 835"),
    "939": ("ibm-939_P120-1999", ["ibm-931", "ibm-5035", "x-IBM939", "x-IBM939A"],
            "Japanese Latin-kanji, host code page 1027 with double-byte 300"),
    "1364": ("ibm-1364_P110-2007", ["x-IBM1364"],
             "Korean with all 11172 hangul syllables"),
    "1371": ("ibm-1371_P100-1999", ["x-IBM1371"],
             "Traditional Chinese with the euro sign"),
    "1388": ("ibm-1388_P103-2001", ["ibm-9580", "x-IBM1388"],
             "Simplified Chinese with the 20902 hanzi of GBK and the euro sign"),
    "1390": ("ibm-1390_P110-2003", ["x-IBM1390"],
             "Japanese katakana-kanji extended, with the euro sign"),
    "1399": ("ibm-1399_P110-2003", ["x-IBM1399"],
             "Japanese Latin-kanji extended, with the euro sign"),
}
SO, SI, FIRST, LAST = 0x0E, 0x0F, 0x40, 0xFE
PER_LEAD = LAST - FIRST + 1
COUNT = 256 + PER_LEAD * PER_LEAD
# What parts the codes read: 0x4040 and 0x40, IDEOGRAPHIC SPACE and SPACE on every page.
SEPARATOR = [0x3000, 0x20]


def module_of(page):
    return PAGES[page][0].lower()


def table_of(page):
    return "_index-ibm-" + page


def pointer(code):
    if len(code) == 1:
        return code[0]
    return 256 + (code[0] - FIRST) * PER_LEAD + (code[1] - FIRST)


def uconv(args, data):
    r = subprocess.run(["uconv"] + args, input=data, capture_output=True)
    if r.returncode != 0:
        fail(f"uconv {' '.join(args)} failed: {r.stderr.decode(errors='replace')[:200]}")
    return r.stdout


def units(b):
    return [int.from_bytes(b[i:i + 4], "big") for i in range(0, len(b), 4)]


def split(values, sep):
    """The runs of values between the separators, a pair of values."""
    recs, cur, i = [], [], 0
    while i < len(values):
        if values[i:i + 2] == sep:
            recs.append(cur)
            cur = []
            i += 2
        else:
            cur.append(values[i])
            i += 1
    return recs


def read_page(converter):
    """Every code ICU reads as one value: {pointer: value}."""
    codes = [bytes([b]) for b in range(256) if b not in (SO, SI)]
    codes += [bytes([l, t]) for l in range(FIRST, LAST + 1) for t in range(FIRST, LAST + 1)]
    sep = bytes([SO, FIRST, FIRST, SI, 0x40])
    data = b"".join((bytes([SO]) + c + bytes([SI]) if len(c) == 2 else c) + sep for c in codes)
    out = units(uconv(["-f", converter, "-t", "UTF-32BE", "--from-callback", "escape-unicode"],
                      data))
    recs = split(out, SEPARATOR)
    if len(recs) != len(codes):
        fail(f"{converter}: {len(recs)} readings for {len(codes)} codes")
    values, pairs = {}, {}
    for c, r in zip(codes, recs):
        if len(r) > 1 and r[:2] == [ord("%"), ord("X")]:
            continue  # ICU's escape for a code it cannot read
        if len(r) == 2 and len(c) == 2:
            pairs[pointer(c)] = tuple(r)
        elif len(r) == 1:
            values[pointer(c)] = r[0]
        else:
            fail(f"{converter}: {c.hex()} reads as {len(r)} values")
    return values, pairs


def check_pairs(converter, pairs, written):
    """ICU writes each pair's first value alone, and the two in a row as the pair."""
    for p, (first, second) in sorted(pairs.items()):
        if first not in written:
            fail(f"{converter}: the pair at {code_text(p)} has a first value ICU does not write")
    data = b"".join(f.to_bytes(4, "big") + s.to_bytes(4, "big") + b"\0\0\0\n"
                    for f, s in sorted(pairs.values()))
    got = uconv(["-f", "UTF-32BE", "-t", converter], data)
    want = b"".join(bytes([SO]) + code_bytes(p) + bytes([SI, 0x25])
                    for p, _ in sorted(pairs.items(), key=lambda e: e[1]))
    if got != want:
        fail(f"{converter}: ICU does not join the pairs back into their codes")


def write_page(converter):
    """Every value ICU writes: {value: pointer}. Line ends part the values; U+000A alone."""
    cps = [u for u in range(0x110000) if not 0xD800 <= u < 0xE000 and u != 0x0A]
    data = b"".join(u.to_bytes(4, "big") + b"\0\0\0\n" for u in cps)
    res = uconv(["-f", "UTF-32BE", "-t", converter, "-c"], data)
    recs, cur, shifted, i = [], bytearray(), False, 0
    while i < len(res):
        c = res[i]
        if c in (SO, SI):
            shifted = c == SO
            i += 1
        elif shifted:
            cur += res[i:i + 2]
            i += 2
        elif c == 0x25:
            recs.append(bytes(cur))
            cur = bytearray()
            i += 1
        else:
            cur.append(c)
            i += 1
    if shifted or len(recs) != len(cps):
        fail(f"{converter}: {len(recs)} writings for {len(cps)} values")
    written = {u: pointer(r) for u, r in zip(cps, recs) if r}
    lf = uconv(["-f", "UTF-32BE", "-t", converter], b"\0\0\0\n")
    written[0x0A] = pointer(lf)
    return written


def encodes_of(converter, values, written):
    lowest = {}
    for p in sorted(values, reverse=True):
        lowest[values[p]] = p
    unwritten = sorted(set(lowest) - set(written))
    if unwritten:
        fail(f"{converter}: reads values it does not write: {[hex(u) for u in unwritten[:8]]}")
    return sorted((u, p) for u, p in written.items() if lowest.get(u) != p)


def code_bytes(p):
    q, t = divmod(p - 256, PER_LEAD)
    return bytes([FIRST + q, FIRST + t])


def code_text(p):
    if p < 256:
        return f"0x{p:02X}"
    q, t = divmod(p - 256, PER_LEAD)
    return f"0x{FIRST + q:02X}{FIRST + t:02X}"


def table_source(page, values):
    converter, _, title = PAGES[page]
    out = generator.cpp_header(f"ICU's converter {converter} (uconv)") + [
        f"// The table of {module_of(page)}, IBM code page {page}: {title}.",
        "// Pointers 0..255 are the single bytes (SO 0x0E and SI 0x0F none), a pair of bytes",
        f"// 0x40..0xFE after SO is 256 + (lead - 0x40) * {PER_LEAD} + (trail - 0x40);"
        f" {len(values)} of",
        "//   them with a value, each what ICU reads; no differences applied.",
    ]
    out += generator.pointer_table(table_of(page), values, COUNT)
    return "\n".join(out)


def scheme_source(page, encodes, pairs):
    converter, names, title = PAGES[page]
    out = generator.cpp_header(f"ICU's converter {converter} (uconv)") + [
        f"// {module_of(page)}: IBM code page {page}, {title}, as ICU has it.",
        "// Single bytes and, between SO (0x0E) and SI (0x0F), pairs 0x40..0xFE, read and written",
        "// by the host's SO/SI engine over the table _index-ibm-" + page + ".",
        "#include <qeliconv/sosi_module.hpp>",
        "",
        "namespace {",
        "",
        "// ICU's names for this table that no other converter gives another one; IBM" + page
        + ", CP" + page + " and",
        "// ibm-" + page + " are refused, the system iconv means a table of its own by them.",
        "constexpr const char* const names_list[] = {",
        f'    "{module_of(page)}",',
    ]
    out += [f'    "{n}" /* ICU */,' for n in names]
    out += ["    nullptr,", "};", ""]
    if encodes:
        out += [
            "// Values ICU writes by another code than the lowest the table reads as them.",
            "// clang-format off",
            "constexpr sosi_encode encodes[] = {",
        ]
        for u, p in encodes:
            out.append(f"    {{0x{u:04X}, {p}}},  // {code_text(p)}")
        out += ["};", "// clang-format on", ""]
    if pairs:
        out += [
            "// Pairs that read as a base and a combining mark; the writer joins the two.",
            "// clang-format off",
            "constexpr sosi_pair pairs[] = {",
        ]
        for p, (first, second) in sorted(pairs.items()):
            out.append(f"    {{{p}, 0x{first:04X}, 0x{second:04X}}},  // {code_text(p)}")
        out += ["};", "// clang-format on", ""]
    out += [
        "constexpr sosi_scheme scheme = {",
        f"    .encodes = {'encodes' if encodes else 'nullptr'},",
        f"    .encode_count = {len(encodes)},",
        "    .shift_out = 0x0E,",
        "    .shift_in = 0x0F,",
        "    .first = 0x40,",
        "    .last = 0xFE,",
        f"    .pairs = {'pairs' if pairs else 'nullptr'},",
        f"    .pair_count = {len(pairs)},",
        "};",
        "",
        "}  // namespace",
        "",
        f'QEL_SOSI_SCHEME_MODULE(names_list, scheme, "{table_of(page)}");',
        "",
    ]
    return "\n".join(out)


def outputs(args, names):
    if not shutil.which("uconv"):
        if args.check:
            generator.skip("uconv is not there (Debian package: icu-devtools)")
        fail("uconv is missing (Debian package: icu-devtools)")
    files = []
    for page in names:
        converter = PAGES[page][0]
        values, pairs = read_page(converter)
        written = write_page(converter)
        encodes = encodes_of(converter, values, written)
        check_pairs(converter, pairs, written)
        files.append((f"charsets/{table_of(page)}.cpp", table_source(page, values)))
        files.append((f"schemes/{module_of(page)}.cpp", scheme_source(page, encodes, pairs)))
    return files


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, list(PAGES), outputs, folder="."))
