#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes schemes/tscii_table.hpp, the table of the tscii scheme (schemes/tscii.cpp).

Base: the C library's charmap TSCII (/usr/share/i18n/charmaps/TSCII.gz, TSCII 1.7), whose
lines map one to three bytes to one to four characters: a byte may stand for a consonant
with its virama or a conjunct (0x82 is U+0BB8 U+0BCD U+0BB0 U+0BC0), and a vowel sign
written before its consonant comes first in the bytes (0xA6 0xB8 is U+0B95 U+0BC6, 0xA6 0xB8
0xA1 U+0B95 U+0BCA). Both ways the longest line that matches is taken, as the system iconv
reads and writes them (the writer's one departure from that, after characters it held for a
longer line that does not come, is the scheme's code).

The system iconv's differences from the charmap, applied here:
  0xAD  reads as U+0B87 TAMIL LETTER I (the charmap has no 0xAD); U+0B87 is written as the
        charmap's 0xFE, so 0xAD is read only.

The table has two lists, each sorted for a binary search: the reading list by bytes (each
line's bytes, its characters, whether a longer line begins with its bytes, and how many of
its characters every such longer line shares, which the reader gives out before the next
byte decides) and the writing list by characters. The generator fails on a charmap whose
lines do not have the shape the scheme relies on (a shorter line for every beginning of a
longer one's bytes, a writer that never holds a character it cannot write).

Usage: gen_tscii.py [--check] [--out DIR] [tscii_table]
--check exits 77 (skipped) when the charmap is not there.
"""

import gzip
import os
import re
import sys

import generator
from generator import fail

CHARMAP = '/usr/share/i18n/charmaps/TSCII.gz'
# (bytes, characters) the system iconv reads beyond the charmap, never writes.
READ_ONLY = [(b'\xad', (0x0B87,))]
MAX_BYTES, MAX_CHARS = 3, 4


def read_charmap(path):
    lines = []
    inside = False
    with gzip.open(path, 'rt', encoding='latin-1') as f:
        for line in f:
            if line.startswith('CHARMAP'):
                inside = True
                continue
            if line.startswith('END CHARMAP'):
                break
            if not inside or line.startswith('%') or not line.strip():
                continue
            m = re.match(r'((?:<U[0-9A-F]{4,6}>)+)\s+((?:/x[0-9a-f]{2})+)(\s|$)', line)
            if not m:
                fail(f'{path}: a line the generator cannot read: {line.strip()}')
            chars = tuple(int(x, 16) for x in re.findall(r'<U([0-9A-F]+)>', m.group(1)))
            code = bytes(int(x, 16) for x in re.findall(r'/x([0-9a-f]{2})', m.group(2)))
            lines.append((code, chars))
    return lines


def greedy(chars, writes):
    """The codes the writer gives chars, longest line first; None where one starts no line."""
    out, i = [], 0
    while i < len(chars):
        for k in range(min(MAX_CHARS, len(chars) - i), 0, -1):
            if tuple(chars[i:i + k]) in writes:
                out.append(writes[tuple(chars[i:i + k])])
                i += k
                break
        else:
            return None, i
    return out, i


def check_shape(lines, reads, writes):
    if len(lines) != 372:
        fail(f'{CHARMAP} has {len(lines)} lines, not the 372 of TSCII 1.7')
    for code, chars in lines:
        if len(code) > MAX_BYTES or len(chars) > MAX_CHARS or any(c > 0xFFFF for c in chars):
            fail(f'{code.hex()}: a line longer or wider than the scheme takes')
    if len(reads) != len(lines) or len(writes) != len(lines):
        fail('two charmap lines share their bytes or their characters')
    # The reader holds the bytes of a line a longer one may continue: each beginning of a
    # line's bytes must be a line itself, to be read when no longer line follows.
    for code in reads:
        for k in range(1, len(code)):
            if code[:k] not in reads:
                fail(f'{code.hex()}: its first {k} bytes are no line')
    # The writer holds characters that begin a longer line; when no such line follows they
    # go out split into lines, or it would have accepted a character it cannot write.
    for chars in writes:
        for k in range(1, len(chars)):
            if greedy(chars[:k], writes)[0] is None:
                fail(f'{chars[:k]}: held characters that split into no lines')


def sure_count(code, reads):
    """The characters every line beginning with `code` shares with it, from the start."""
    longer = [c for c in reads if len(c) > len(code) and c.startswith(code)]
    n = len(reads[code])
    for c in longer:
        other = reads[c]
        k = 0
        while k < min(n, len(other)) and reads[code][k] == other[k]:
            k += 1
        n = k
    return n, bool(longer)


def u16(chars):
    return '{' + ', '.join(f'0x{c:04X}' for c in chars) + '}'


def table(path):
    lines = read_charmap(path)
    reads = {code: chars for code, chars in lines}
    writes = {chars: code for code, chars in lines}
    check_shape(lines, reads, writes)
    for code, chars in READ_ONLY:
        if code in reads:
            fail(f'{code.hex()} is in the charmap now: drop it from READ_ONLY')
        if chars not in writes:
            fail(f'{chars} is written by no charmap line')
        reads[code] = chars
    out = generator.cpp_header(CHARMAP) + [
        '// The lines of TSCII 1.7 as the C library\'s charmap TSCII has them, and 0xAD, which',
        '// the system iconv reads as U+0B87 (written 0xFE) though the charmap lacks it.',
        '#ifndef QELICONV_SCHEMES_TSCII_TABLE_HPP',
        '#define QELICONV_SCHEMES_TSCII_TABLE_HPP',
        '',
        '#include <cstdint>',
        '',
        'namespace qel::tscii {',
        '',
        '// A line of the reading list: its bytes, its characters, whether a longer line begins',
        '// with its bytes, and how many characters from the start every such line shares.',
        'struct read_line {',
        '  uint8_t code[3];',
        '  uint8_t length;',
        '  uint8_t count;',
        '  uint8_t sure;',
        '  bool longer;',
        '  uint16_t ucs[4];',
        '};',
        '',
        '// A line of the writing list: its characters and its bytes.',
        'struct write_line {',
        '  uint16_t ucs[4];',
        '  uint8_t count;',
        '  uint8_t length;',
        '  uint8_t code[3];',
        '};',
        '',
        '// clang-format off',
        f'inline constexpr read_line reads[{len(reads)}] = {{',
    ]
    for code in sorted(reads):
        chars = reads[code]
        sure, longer = sure_count(code, reads)
        cells = '{' + ', '.join(f'0x{b:02X}' for b in code) + '}'
        out.append(f'  {{{cells}, {len(code)}, {len(chars)}, {sure}, '
                   f'{"true" if longer else "false"}, {u16(chars)}}},')
    out += ['};', '', f'inline constexpr write_line writes[{len(writes)}] = {{']
    for chars in sorted(writes):
        code = writes[chars]
        cells = '{' + ', '.join(f'0x{b:02X}' for b in code) + '}'
        out.append(f'  {{{u16(chars)}, {len(chars)}, {len(code)}, {cells}}},')
    out += ['};', '// clang-format on', '', '}  // namespace qel::tscii', '', '#endif', '']
    return '\n'.join(out)


def outputs(args, names):
    if not os.path.exists(CHARMAP):
        if args.check:
            generator.skip(f'{CHARMAP} is not there')
        fail(f'{CHARMAP} is missing')
    return [('tscii_table.hpp', table(CHARMAP))]


if __name__ == '__main__':
    sys.exit(generator.main(__doc__, ['tscii_table'], outputs, folder='schemes'))
