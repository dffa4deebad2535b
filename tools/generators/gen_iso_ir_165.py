#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes charsets/iso-ir-165.cpp, the 14-bit table of ISO-IR-165 (GB 2312 with the additions
of GB 6345.1-1986 and GB 8565.2-1988), the set ISO-2022-CN-EXT designates with ESC $ ) E.

It is the system iconv's table, which its ISO-2022-CN-EXT reads and writes, because the
programs that ask for that name are written against the system iconv. The system has no
charmap of the set, so the base is Perl Encode's iso-ir-165, with the codes where the system
departs from it applied from tools/generators/table_sets/iso-ir-165.departures (every such code, the
reason for each group at the top of the file). tests/cjk_tables_test.cpp compares every code
with the system iconv itself.

NAME is iso-ir-165; --check exits 77 (skipped) when Perl Encode is not installed, and ignores
the Perl version the header names.
"""

import os
import re
import sys

import gen_cjk
import generator
from generator import fail

NAME = "iso-ir-165"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "table_sets", "iso-ir-165.departures")
MAPPED = 8388
PERL_MAPPED = 8199


def read_departures():
    rows = {}
    with open(DATA, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, ours, perl = line.rstrip("\n").split("\t")
            value = lambda v: None if v == "-" else int(v[2:], 16)
            rows[int(code, 16)] = (value(ours), value(perl))
    return rows


def outputs(args, names):
    perl, version = gen_cjk.read_perl("iso-ir-165")
    if perl is None:
        generator.skip("Perl Encode with its iso-ir-165 is not installed")
    if len(perl) != PERL_MAPPED:
        fail(f"Perl's iso-ir-165 has {len(perl)} characters, expected {PERL_MAPPED}")
    table = dict(perl)
    for code, (ours, theirs) in read_departures().items():
        if perl.get(code) != theirs:
            fail(f"{DATA}: Perl gives 0x{code:04X} otherwise than the row says")
        if ours is None:
            del table[code]
        else:
            table[code] = ours
    if len(table) != MAPPED:
        fail(f"{len(table)} characters after the departures, expected {MAPPED}")
    if len(set(table.values())) != len(table):
        fail("a value at two codes")
    out = generator.cpp_header(f"Perl Encode's iso-ir-165 and {os.path.relpath(DATA, generator.ROOT)}")
    out.append(f"// ISO-IR-165 (GB 2312, GB 6345.1-1986, GB 8565.2-1988): two-byte codes "
               f"0x2121..0x7E7E, {len(table)} characters.")
    out.append(f"// Base: Perl Encode's iso-ir-165 ({version}), with the system iconv's "
               "departures from it applied")
    out.append("// (the data file above): this is the table of the system's ISO-2022-CN-EXT.")
    out += gen_cjk.table_body(NAME, table)
    return [(NAME + ".cpp", "\n".join(out) + "\n")]


def without_versions(text):
    return re.sub(r"\(Perl Encode [^)]*\)", "(...)", text)


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, [NAME], outputs, folder="charsets", normalise=without_versions))
