#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 16-bit table modules charsets/_index-<name>.cpp from the WHATWG indexes.

Each module is one index of the WHATWG Encoding Standard, read from its index file
(index-<name>.txt, in /work/shared/whatwg/, $QEL_WHATWG or the folder given with --whatwg)
as it stands: a value for each pointer, no differences applied. The lead/trail-byte
schemes compute the pointer from their two bytes and do their own encoder rules (the
pointers Shift_JIS leaves out, the pointer Big5 prefers); the table only holds the index.
Each source names its index file with the Identifier and Date the file carries.

The modules' names begin with "_": an index is no encoding a user can name, only something
a scheme needs.

The generator stops on anything that looks wrong: a file without Identifier, a pointer seen
twice or out of order, a value that is no character, or a count of mapped pointers or a last
pointer other than the ones written below for each index.

NAME is an index's name (jis0208, euc-kr, big5, gb18030). --check exits 77 (skipped) when
the index files are not there.
"""

import os
import re
import sys
import textwrap

import generator
from generator import fail

WHATWG = os.environ.get("QEL_WHATWG", "/work/shared/whatwg")

# index name, what it is, mapped pointers, pointer count (last pointer + 1)
INDEXES = [
    ("jis0208", "JIS X 0208 with the NEC and IBM extensions, as Shift_JIS and ISO-2022-JP read it",
     7724, 11104),
    ("euc-kr", "KS X 1001 with the Unified Hangul Code extension (Windows code page 949)",
     17048, 23750),
    ("big5", "Big5 with the Hong Kong Supplementary Character Set (HKSCS-2008)", 18590, 19782),
    ("gb18030", "the two-byte codes of GB 18030 (GB18030-2022, but 0xA3 0xA0 is U+3000), as "
     "gb18030 and GBK read them", 23940, 23940),
]


def read_index(path, name, mapped, count):
    identifier = date = None
    values = {}
    last = -1
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*Identifier:\s*([0-9a-f]+)\s*$", line)
            if m:
                identifier = m.group(1)
            m = re.match(r"#\s*Date:\s*(\S+)\s*$", line)
            if m:
                date = m.group(1)
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split("\t")
            pointer, value = int(fields[0]), int(fields[1], 16)
            if pointer <= last:
                fail(f"{path}: pointer {pointer} out of order or seen twice")
            if value > 0x10FFFF or 0xD800 <= value <= 0xDFFF or value in (0xFFFE, 0xFFFF):
                fail(f"{path}: pointer {pointer}: 0x{value:X} is no character")
            values[pointer] = value
            last = pointer
    if not identifier or not date:
        fail(f"{path}: no Identifier or Date line")
    if len(values) != mapped or last + 1 != count:
        fail(f"{path}: {len(values)} pointers up to {last}, expected {mapped} up to {count - 1}")
    return identifier, date, values


def source(name, title, count, identifier, date, values):
    head = (f"Index {name} of the WHATWG Encoding Standard: {title}. Pointers 0..{count - 1}, "
            f"{len(values)} of them with a value.")
    # The Standard's text is CC BY 4.0; the parts of it taken into source code, as these
    # tables are, are under the BSD 3-Clause License (its LICENSE file says so).
    out = generator.cpp_header(f"WHATWG index-{name}.txt",
                               licence="MIT AND BSD-3-Clause")
    out += ["// " + line for line in textwrap.wrap(head, 97)] + [
        f"// Base: index-{name}.txt, Identifier:",
        f"//   {identifier}",
        f"//   (Date {date}); no differences applied.",
    ]
    out += generator.pointer_table(f"_index-{name}", values, count)
    return "\n".join(out)


def outputs(args, names):
    if args.check and not os.path.isdir(args.whatwg):
        generator.skip(f"{args.whatwg} is not there")
    files = []
    for name, title, mapped, count in INDEXES:
        if name in names:
            identifier, date, values = read_index(
                os.path.join(args.whatwg, f"index-{name}.txt"), name, mapped, count)
            files.append((f"_index-{name}.cpp",
                          source(name, title, count, identifier, date, values)))
    return files


def options(ap):
    ap.add_argument("--whatwg", metavar="DIR", default=WHATWG,
                    help="the folder of the index files (default: %(default)s)")


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, [i[0] for i in INDEXES], outputs, folder="charsets",
                            options=options))
