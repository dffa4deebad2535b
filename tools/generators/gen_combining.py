#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes schemes/NAME.cpp for each combining-diacritic set of tools/generators/combining.tsv:
the set's description (common/qeliconv/combining.h) for the host's combining engine.

Each row (tab-separated; '#' starts a comment line) is one set:

  name  order  title  singles  pairs  writes  differences  names

order        first   a diacritic byte before its letter (ISO 6937, T.61, ANSI X3.110)
             after   a mark after its base (CP1255, CP1258, TCVN 5712)
singles      charmap:NAME   the single-byte lines of /usr/share/i18n/charmaps/NAME.gz; with
                            order first, a byte that begins a two-byte line, or that the
                            charmap gives a private-use value "not a real character", is a
                            diacritic
pairs        charmap        the charmap's two-byte lines
             ucd            every canonical decomposition in UnicodeData.txt into a base and a
                            mark that are single bytes of the set
             ucd+chains     the same, the base also a character read from a pair (a point after
                            a letter with a point)
             Where two characters decompose alike, the pair reads as the lower.
writes       pairs          every value of a single byte (the highest byte where several read
                            as it), then every value a pair reads as, by its bytes: a base read
                            from a pair by that pair's bytes, and of several pairs the one that
                            is the value's decomposition
             charmap        the single bytes, and of the pairs only the charmap's two-byte lines
differences  applied in order, space-separated (hex):
             C=U  byte C reads as U+U      C=-  byte C is nothing
             C..D=diacritic  bytes C..D are diacritics (order first), those without a pair too
             +A,B=U  the pair A B reads as U+U (order first: two bytes; order after: the base's
                     value and the mark's value)
             U>BYTES  U+U is written as BYTES, which read as another value
names        the system iconv's names that mean this reading, or '-'

Usage: gen_combining.py [--check] [--out DIR] [NAME...]
--check exits 77 (skipped) when a charmap or UnicodeData.txt is not there.
"""

import gzip
import os
import re
import sys

import generator
from generator import ROOT, fail

DATA = os.path.join(ROOT, 'tools', 'generators', 'combining.tsv')
CHARMAPS = '/usr/share/i18n/charmaps'
UCD = '/usr/share/unicode/UnicodeData.txt'


def read_rows():
    rows = {}
    for n, line in enumerate(open(DATA, encoding='utf-8'), 1):
        line = line.rstrip('\n')
        if not line.strip() or line.startswith('#'):
            continue
        cols = [c.strip() for c in line.split('\t')]
        if len(cols) != 8:
            fail(f'{DATA}:{n}: expected 8 columns, found {len(cols)}')
        name, order, title, singles, pairs, writes, diffs, names = cols
        if order not in ('first', 'after') or pairs not in ('charmap', 'ucd', 'ucd+chains') or \
                writes not in ('pairs', 'charmap') or not singles.startswith('charmap:'):
            fail(f'{DATA}:{n}: a column this generator does not know')
        rows[name] = dict(name=name, order=order, title=title, charmap=singles[8:], pairs=pairs,
                          writes=writes, diffs=[] if diffs == '-' else diffs.split(),
                          names=[] if names == '-' else names.split())
    return rows


def read_charmap(name):
    """The single bytes {byte: value}, the two-byte lines {(b1, b2): value} and the bytes the
    charmap marks as no real character."""
    path = os.path.join(CHARMAPS, name + '.gz')
    singles, pairs, lone = {}, {}, set()
    for line in gzip.open(path, 'rt', encoding='latin-1'):
        if line.startswith('END CHARMAP'):
            break
        m = re.match(r'^<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9a-fA-F]{2})+)\s*(.*)', line)
        if not m:
            continue
        u = int(m.group(1), 16)
        b = tuple(int(x, 16) for x in re.findall(r'/x([0-9a-fA-F]{2})', m.group(2)))
        if len(b) == 1:
            if 'not a real character' in m.group(3):
                lone.add(b[0])
            elif b[0] not in singles:
                singles[b[0]] = u
        elif len(b) == 2 and b not in pairs:
            pairs[b] = u
        else:
            fail(f'charmap {name}: a line of {len(b)} bytes')
    if len(singles) < 128:
        fail(f'charmap {name}: only {len(singles)} single bytes read')
    return singles, pairs, lone


def read_ucd():
    """{value: (base, mark)} of every canonical decomposition into two characters."""
    out = {}
    for line in open(UCD, encoding='utf-8'):
        f = line.split(';')
        if f[5] and not f[5].startswith('<'):
            d = [int(x, 16) for x in f[5].split()]
            if len(d) == 2:
                out[int(f[0], 16)] = tuple(d)
    if len(out) < 1000:
        fail(f'{UCD} looks incomplete')
    return out


def build(row, ucd):
    singles, charmap_pairs, lone = read_charmap(row['charmap'])
    first = row['order'] == 'first'
    diacritics = ({b for b, _ in charmap_pairs} | lone) if first else set()
    bytes_ = {b: v for b, v in singles.items() if b not in diacritics}
    pairs = {}  # key -> value; order first: (byte, byte), order after: (value, value)
    if row['pairs'] == 'charmap':
        for (a, b), u in charmap_pairs.items():
            pairs[(a, b) if first else (bytes_[a], bytes_[b])] = u
    else:
        values = set(bytes_.values())
        grow = True
        while grow:
            grow = False
            bases = values | set(pairs.values()) if row['pairs'] == 'ucd+chains' else values
            for u, (base, mark) in sorted(ucd.items()):
                key = (base, mark)
                if base in bases and mark in values and (key not in pairs or pairs[key] > u):
                    if pairs.get(key) != u:
                        pairs[key] = u
                        grow = row['pairs'] == 'ucd+chains'
        for (a, b), u in charmap_pairs.items():
            if pairs.get((bytes_[a], bytes_[b])) != u:
                fail(f"{row['name']}: the charmap's pair {a:02X} {b:02X} is not Unicode's")
    for d in row['diffs']:
        m = re.fullmatch(r'([0-9A-F]{2})\.\.([0-9A-F]{2})=diacritic', d)
        if m and first:
            for b in range(int(m.group(1), 16), int(m.group(2), 16) + 1):
                diacritics.add(b)
                bytes_.pop(b, None)
            continue
        m = re.fullmatch(r'([0-9A-F]{2})=([0-9A-F]{4,6}|-)', d)
        if m:
            b = int(m.group(1), 16)
            if m.group(2) == '-':
                bytes_.pop(b, None)
            else:
                bytes_[b] = int(m.group(2), 16)
            continue
        if re.fullmatch(r'[0-9A-F]{4,6}>[0-9A-F]{2,6}', d):
            continue  # a write only: writes_of
        m = re.fullmatch(r'\+([0-9A-F]{2,6}),([0-9A-F]{2,6})=([0-9A-F]{4,6})', d)
        if not m:
            fail(f"{row['name']}: cannot read the difference {d}")
        key = (int(m.group(1), 16), int(m.group(2), 16))
        if key in pairs:
            fail(f"{row['name']}: the pair {d} is there already")
        pairs[key] = int(m.group(3), 16)
    return bytes_, diacritics, pairs, charmap_pairs


def writes_of(row, bytes_, pairs, charmap_pairs, ucd):
    """{value: bytes} of every value written."""
    first = row['order'] == 'first'
    byte_of = {v: bytes([b]) for b, v in sorted(bytes_.items())}  # the highest byte wins
    out = dict(byte_of)
    if row['writes'] == 'charmap':
        for (a, b), u in charmap_pairs.items():
            out.setdefault(u, bytes([a, b]))
        return out
    if first:
        for (a, b), u in sorted(pairs.items()):
            out.setdefault(u, bytes([a, b]))
        return out
    # A value read from a pair: its decomposition's pair first, then any other.
    by_value = {}
    for key, u in pairs.items():
        by_value.setdefault(u, []).append(key)
    for u in by_value:
        by_value[u].sort(key=lambda k: (k != ucd.get(u), k))

    def write(u, depth=0):
        if u in out:
            return out[u]
        for base, mark in by_value.get(u, []):
            b = write(base, depth + 1) if depth < 3 else None
            if b is not None and mark in byte_of:
                out[u] = b + byte_of[mark]
                return out[u]
        return None

    for u in sorted(by_value):
        write(u)
    for d in row['diffs']:
        m = re.fullmatch(r'([0-9A-F]{4,6})>([0-9A-F]{2,6})', d)
        if m:
            u = int(m.group(1), 16)
            if u in out:
                fail(f"{row['name']}: {d} is written already")
            out[u] = bytes.fromhex(m.group(2))
    return out


def c_value(v):
    return f'0x{v:04X}'


def comment(text):
    """`text` as // lines of at most 99 columns, the lines after the first indented."""
    lines, line = [], '//'
    for word in text.split():
        if len(line) + 1 + len(word) > 99:
            lines.append(line)
            line = '//  '
        line += ' ' + word
    return lines + [line]


def source(row, bytes_, diacritics, pairs, writes):
    first = row['order'] == 'first'
    inputs = f"tools/generators/combining.tsv, the C library's charmap {row['charmap']}"
    if row['pairs'] != 'charmap':
        inputs += ' and UnicodeData.txt'
    out = generator.cpp_header(inputs) + comment(f"{row['name']}: {row['title']}.")
    out += comment(f"Single bytes: the charmap {row['charmap']} (Debian package locales); pairs: " +
                   {'charmap': 'its two-byte lines',
                    'ucd': "UnicodeData.txt's canonical decompositions into the set's characters",
                    'ucd+chains': "UnicodeData.txt's canonical decompositions into the set's "
                                  "characters and its pairs' characters"}[row['pairs']] + '.')
    if row['diffs']:
        out += comment('Differences, as the system iconv reads and writes it: ' +
                       ' '.join(row['diffs']) + '.')
    out += ['// What the system iconv does differently, and why it is followed: combining.tsv.',
            '#include <qeliconv/combining_module.hpp>', '', 'namespace {', '']
    names = [row['name']] + row['names']
    out += ['constexpr const char* const names_list[] = {'] + \
           [f'    "{n}",' for n in names] + ['    nullptr,', '};', '', '// clang-format off',
                                             'constexpr uint32_t bytes[256] = {']
    for r in range(16):
        cells = []
        for c in range(16):
            b = r * 16 + c
            cells.append('COMBINING_DIACRITIC' if b in diacritics else
                         c_value(bytes_[b]) if b in bytes_ else 'COMBINING_INVALID')
        out.append(f'  /* {r:X}_ */ ' + ', '.join(cells) + ',')
    out += ['};', '', 'constexpr combining_pair pairs[] = {']
    for (a, b), u in sorted(sorted_pairs_for_c(row, bytes_, pairs).items()):
        out.append(f'  {{0x{a:02X}, 0x{b:02X}, {c_value(u)}}},' if first else
                   f'  {{{c_value(a)}, 0x{b:02X}, {c_value(u)}}},')
    out += ['};', '', 'constexpr combining_write writes[] = {']
    for u, b in sorted(writes.items()):
        out.append(f'  {{{c_value(u)}, {len(b)}, {{' + ', '.join(f'0x{x:02X}' for x in b) + '}},')
    out += ['};', '// clang-format on', '',
            'constexpr combining_scheme scheme = {',
            f"    .order = COMBINING_MARK_{row['order'].upper()},",
            '    .bytes = bytes,', '    .pairs = pairs,', '    .pair_count = sizeof pairs / sizeof pairs[0],',
            '    .writes = writes,', '    .write_count = sizeof writes / sizeof writes[0],', '};', '',
            '}  // namespace', '', 'QEL_COMBINING_SCHEME_MODULE(names_list, scheme);', '']
    return '\n'.join(out)


def sorted_pairs_for_c(row, bytes_, pairs):
    """Order after: the pairs keyed by (value, mark byte), as the engine looks them up."""
    if row['order'] == 'first':
        return pairs
    mark_byte = {}
    for b, v in sorted(bytes_.items()):
        mark_byte[v] = b
    return {(a, mark_byte[m]): u for (a, m), u in pairs.items()}


def outputs(args, names):
    need = [UCD] + [os.path.join(CHARMAPS, r['charmap'] + '.gz') for r in read_rows().values()]
    missing = [p for p in need if not os.path.exists(p)]
    if missing:
        if args.check:
            generator.skip(f'{missing[0]} is not there (Debian packages locales, unicode-data)')
        fail(f'{missing[0]} is missing (Debian packages locales, unicode-data)')
    rows, ucd = read_rows(), read_ucd()
    files = []
    for name in names:
        row = rows[name]
        bytes_, diacritics, pairs, charmap_pairs = build(row, ucd)
        writes = writes_of(row, bytes_, pairs, charmap_pairs, ucd)
        files.append((name + '.cpp', source(row, bytes_, diacritics, pairs, writes)))
    return files


if __name__ == '__main__':
    sys.exit(generator.main(__doc__, list(read_rows()), outputs, folder='schemes'))
