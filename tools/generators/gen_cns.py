#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes charsets/_cns11643-planeN.cpp, the upper planes of CNS 11643-1992 that EUC-TW and
ISO-2022-CN-EXT carry: planes 3 to 7 and plane 15.

Most of their characters lie beyond the BMP, where a 14-bit table has no room, so each plane
is a 16-bit table of pointers (common/qeliconv/pointer_module.hpp): pointer =
(first byte - 0x21) * 94 + second byte - 0x21, 8836 pointers, the form the host's ISO 2022
and EUC engines read for such a set (host/table94.hpp). Being pointer tables they are named
with a leading `_`: only the schemes use them. Planes 1 and 2, all BMP, stay the 14-bit
tables of gen_cjk.py.

Base: the C library's charmap EUC-TW (/usr/share/i18n/charmaps/EUC-TW.gz), plane N's codes
behind 0x8E 0xA0+N, no differences applied: the system iconv reads and writes EUC-TW and
ISO-2022-CN-EXT with these tables, and the programs that ask for those names are written
against it. Unicode's Unihan database (kIRG_TSource, T3..T7 and TF) is the other public
source; where it differs (the charmap keeps a compatibility ideograph or an older choice of
unified ideograph, or lacks a few codes), the charmap wins, and every such code is listed in
tests/tables/cns11643-unihan.tsv and checked by tests/cns_planes_test.cpp, which reads
Unihan itself. No value appears twice among these planes (some of plane 3 are also in plane 1).

--check exits 77 (skipped) when the charmap is not there.
"""

import gzip
import os
import re
import subprocess
import sys

import generator
from generator import fail

CHARMAP = "/usr/share/i18n/charmaps/EUC-TW.gz"
# plane: the count of characters the charmap has there
PLANES = {3: 6394, 4: 7286, 5: 8601, 6: 6386, 7: 6537, 15: 6721}
COUNT = 94 * 94


def name(plane):
    return f"_cns11643-plane{plane}"


def read_charmap():
    if not os.path.exists(CHARMAP):
        generator.skip(f"{CHARMAP} is missing (Debian package: locales)")
    line_re = re.compile(r"<U([0-9A-Fa-f]{4,8})>\s+/x8e/x(a[0-9a-f])/x([a-f][0-9a-f])/x([a-f][0-9a-f])\s")
    planes = {p: {} for p in PLANES}
    with gzip.open(CHARMAP, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            plane = int(m.group(2), 16) - 0xA0
            if plane not in planes:
                continue
            hi, lo = int(m.group(3), 16), int(m.group(4), 16)
            if not (0xA1 <= hi <= 0xFE and 0xA1 <= lo <= 0xFE):
                fail(f"plane {plane}: a code outside 0xA1..0xFE: {hi:02X}{lo:02X}")
            pointer = (hi - 0xA1) * 94 + lo - 0xA1
            if pointer in planes[plane]:
                fail(f"plane {plane}: code {hi:02X}{lo:02X} has two values")
            planes[plane][pointer] = int(m.group(1), 16)
    seen = {}
    for plane, table in planes.items():
        if len(table) != PLANES[plane]:
            fail(f"plane {plane}: {len(table)} characters, expected {PLANES[plane]}")
        for pointer, ucs in table.items():
            if ucs < 0x80 or ucs > 0x10FFFF or ucs in (0xFFFE, 0xFFFF) or 0xD800 <= ucs < 0xE000:
                fail(f"plane {plane}: pointer {pointer} maps to U+{ucs:04X}")
            if ucs in seen:
                fail(f"U+{ucs:04X} in plane {plane} and plane {seen[ucs]}")
            seen[ucs] = plane
    return planes


def package_version():
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "locales"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def render(plane, table):
    beyond = sum(1 for u in table.values() if u > 0xFFFF)
    out = generator.cpp_header(CHARMAP)
    out.append(f"// CNS 11643-1992, plane {plane}: {len(table)} characters ({beyond} beyond the "
               "BMP), by pointer")
    out.append("// (first byte - 0x21) * 94 + second byte - 0x21.")
    out.append(f"// Base: the C library's charmap EUC-TW behind 0x8E 0x{0xA0 + plane:02X} "
               f"(locales {package_version()}); Unihan's")
    out.append("// departures: tests/tables/cns11643-unihan.tsv.")
    out += generator.pointer_table(name(plane), table, COUNT)
    return "\n".join(out)


def outputs(args, names):
    planes = read_charmap()
    return [(n + ".cpp", render(p, planes[p])) for p in PLANES if (n := name(p)) in names]


def without_versions(text):
    return re.sub(r"\(locales [^)]*\)", "(...)", text)


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, [name(p) for p in PLANES], outputs, folder="charsets",
                            normalise=without_versions))
