#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the data headers that scheme modules carry beside their table modules.

Base: the WHATWG Encoding Standard's index files (the folder given by --whatwg, by default
$QEL_WHATWG or /work/shared/whatwg), each named with its Identifier and Date atop the header:
  schemes/gb18030_ranges.hpp        index gb18030 ranges: the four-byte runs of gb18030,
                                    one (pointer, first code point) pair per run
  schemes/iso-2022-jp_katakana.hpp  index ISO-2022-JP katakana: the full-width form of each
                                    half-width katakana U+FF61..U+FF9F
No differences are applied: the rules the Standard states beside these indexes (pointer 7457
is U+E7C7, the pointers with no code point) are the scheme engines' own code.

NAME is a header's name without .hpp. --check exits 77 (skipped) when the index files are
not there.
"""

import os
import re
import sys

import generator
from generator import fail


def read_index(folder, name):
    """(identifier, date, [(pointer, code point)]) of index-NAME.txt, in file order."""
    path = os.path.join(folder, f"index-{name}.txt")
    if not os.path.exists(path):
        fail(f"{path} is missing (pass --whatwg DIR)")
    ident = date = None
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*Identifier:\s*([0-9a-f]+)", line)
            if m:
                ident = m.group(1)
            m = re.match(r"#\s*Date:\s*(\S+)", line)
            if m:
                date = m.group(1)
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split()
            rows.append((int(fields[0]), int(fields[1], 16)))
    if not ident or not date:
        fail(f"{path} has no Identifier or Date line")
    return ident, date, rows


def source_line(name, ident, date):
    return (f"// Base: index-{name}.txt of the WHATWG Encoding Standard, no differences applied.\n"
            f"// Identifier: {ident}\n// Date: {date}\n")


def header(name):
    return "\n".join(generator.cpp_header(f"WHATWG index-{name}.txt",
                                           licence="MIT AND BSD-3-Clause")) + "\n"


def gb18030_ranges(folder):
    ident, date, rows = read_index(folder, "gb18030-ranges")
    # 207 runs; both columns ascend, the first run starts at pointer 0 with U+0080 and the
    # last at pointer 189000 with U+10000.
    if len(rows) != 207 or rows[0] != (0, 0x80) or rows[-1] != (189000, 0x10000):
        fail("index gb18030 ranges does not look like the Standard's")
    for (p0, u0), (p1, u1) in zip(rows, rows[1:]):
        if p1 <= p0 or u1 <= u0:
            fail(f"index gb18030 ranges does not ascend at pointer {p1}")
    cells = [f"{{{p}, 0x{u:04X}}}," for p, u in rows]
    lines = ["  " + " ".join(cells[i:i + 5]) for i in range(0, len(cells), 5)]
    return (header("gb18030-ranges") +
            "// gb18030's four-byte runs: each entry is the pointer where a run of consecutive\n"
            "// code points begins and its first code point; a run ends where the next begins.\n"
            + source_line("gb18030-ranges", ident, date) +
            "#ifndef QELICONV_SCHEMES_GB18030_RANGES_HPP\n"
            "#define QELICONV_SCHEMES_GB18030_RANGES_HPP\n\n"
            "#include <qeliconv/gb18030.h>\n\n"
            "namespace qel::gb18030 {\n\n"
            "// clang-format off\n"
            "inline constexpr gb18030_range ranges[] = {\n"
            + "\n".join(lines) + "\n"
            "};\n"
            "// clang-format on\n\n"
            "}  // namespace qel::gb18030\n\n"
            "#endif\n")


def iso2022jp_katakana(folder):
    ident, date, rows = read_index(folder, "iso-2022-jp-katakana")
    if [p for p, _ in rows] != list(range(63)):
        fail("index ISO-2022-JP katakana is not pointers 0..62")
    values = [u for _, u in rows]
    if any(not 0x3000 <= u <= 0x30FF for u in values):
        fail("index ISO-2022-JP katakana holds a value outside U+3000..U+30FF")
    lines = []
    for i in range(0, 63, 8):
        cells = " ".join(f"0x{u:04X}," for u in values[i:i + 8])
        lines.append(f"  /* FF{0x61 + i:02X} */ {cells}")
    return (header("iso-2022-jp-katakana") +
            "// The full-width katakana that ISO-2022-JP writes for each half-width one,\n"
            "// U+FF61..U+FF9F in order.\n"
            + source_line("iso-2022-jp-katakana", ident, date) +
            "#ifndef QELICONV_SCHEMES_ISO_2022_JP_KATAKANA_HPP\n"
            "#define QELICONV_SCHEMES_ISO_2022_JP_KATAKANA_HPP\n\n"
            "#include <cstdint>\n\n"
            "namespace qel::iso2022jp {\n\n"
            "// clang-format off\n"
            "inline constexpr uint16_t katakana[63] = {\n"
            + "\n".join(lines) + "\n"
            "};\n"
            "// clang-format on\n\n"
            "}  // namespace qel::iso2022jp\n\n"
            "#endif\n")


OUTPUTS = {
    "gb18030_ranges": gb18030_ranges,
    "iso-2022-jp_katakana": iso2022jp_katakana,
}


def outputs(args, names):
    if args.check and not os.path.isdir(args.whatwg):
        generator.skip(f"{args.whatwg} is not there")
    return [(name + ".hpp", OUTPUTS[name](args.whatwg)) for name in names]


def options(ap):
    ap.add_argument("--whatwg", metavar="DIR",
                    default=os.environ.get("QEL_WHATWG", "/work/shared/whatwg"),
                    help="the folder of the index files (default: %(default)s)")


if __name__ == "__main__":
    sys.exit(generator.main(__doc__, list(OUTPUTS), outputs, folder="schemes", options=options))
