#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the table module sources charsets/NAME.cpp from base mapping data and the
differences listed in tools/generators/table_sets/*.tsv.

Each row of a .tsv file (tab-separated; '#' starts a comment line) is one set:

  name  bits  title  base  differences  shared  one_way

base         where codes start from:
               identity          code c is U+c
               ascii             0x00..0x7F identity, the rest unmapped
               none              nothing mapped
               charmap:NAME      the C library's charmap /usr/share/i18n/charmaps/NAME.gz
               python:MODULE     Python's codec table encodings.MODULE
               perl:NAME         Perl's Encode table NAME
               iconv:NAME        the C library's iconv(3) converter NAME, read code by code
               set:NAME          the finished table of another row
               chart:FILE        a full chart in tools/generators/table_sets/FILE: one
                                 line per row of 16 values, hex UCS or ---- for unmapped
differences  applied in order after the base, space-separated:
               C=U        code C (hex) decodes to U+U
               C=-        code C is unmapped
               C..D=U     codes C..D decode to U, U+1, ...
               C..D=-     unmapped range
               C..D=same  codes C..D decode to the value of the same number
shared       UCS values (hex) that several codes decode to; they encode from the highest
one_way      U>C pairs: UCS value U also encodes to code C; for a shared value, C is the one
             of its codes it encodes to instead of the highest
A '-' leaves a column empty. A code the base gives no single character stays unmapped.

NAME is a set's name; --check ignores the package versions a header names, which may differ
between machines while the tables may not.
"""
import glob
import gzip
import importlib
import os
import re
import subprocess
import sys
import textwrap

import generator
from generator import ROOT, fail

DATA = os.path.join(ROOT, 'tools', 'generators', 'table_sets')
CHARMAPS = '/usr/share/i18n/charmaps'
BAD = 0xFFFE


def read_rows():
    rows = {}
    for path in sorted(glob.glob(os.path.join(DATA, '*.tsv'))):
        for n, line in enumerate(open(path, encoding='utf-8'), 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            cols = line.split('\t')
            if len(cols) != 7:
                fail(f'{path}:{n}: expected 7 columns, found {len(cols)}')
            cols = [c.strip() for c in cols]
            name = cols[0]
            if name in rows:
                fail(f'{path}:{n}: {name} defined twice')
            rows[name] = dict(name=name, bits=int(cols[1]), title=cols[2], base=cols[3],
                              diffs=cols[4], shared=cols[5], one_way=cols[6],
                              file=os.path.relpath(path, ROOT))
    return rows


def package_version(pkg):
    try:
        return subprocess.run(['dpkg-query', '-W', '-f', '${Version}', pkg],
                              capture_output=True, text=True).stdout.strip() or 'unknown'
    except OSError:
        return 'unknown'


def base_charmap(name, size):
    path = os.path.join(CHARMAPS, name + '.gz')
    if not os.path.exists(path):
        fail(f'charmap {path} not found (Debian package locales)')
    table = [BAD] * size
    seen = 0
    # Some charmaps (EBCDIC-PT) lack the CHARMAP line; header lines never look like a mapping.
    for line in gzip.open(path, 'rt', encoding='latin-1'):
        if line.startswith('END CHARMAP'):
            break
        m = re.match(r'^((?:<U[0-9A-Fa-f]{4,8}>)+)\s+((?:/x[0-9a-fA-F]{2})+)', line)
        if not m:
            # Some RFC 1345 charmaps name a code symbolically and give its value after the
            # bytes: "<a!>  /x61  <U00E0> ...", the name using / as escape ("</>'>").
            m = re.match(r'^<(?:[^>/]|/.)+>\s+((?:/x[0-9a-fA-F]{2})+)\s+((?:<U[0-9A-Fa-f]{4,8}>)+)',
                         line)
            if not m:
                continue
            codes, ucs = m.group(1), m.group(2)
        else:
            ucs, codes = m.group(1), m.group(2)
        ucs = re.findall(r'<U([0-9A-Fa-f]+)>', ucs)
        codes = re.findall(r'/x([0-9a-fA-F]{2})', codes)
        if len(codes) != 1 or len(ucs) != 1:
            continue  # sequences have no single-code, single-character form
        c, u = int(codes[0], 16), int(ucs[0], 16)
        if c < size and u <= 0xFFFF and table[c] == BAD:
            table[c] = u
            seen += 1
    if seen < 32:
        fail(f'charmap {name}: only {seen} codes read')
    return table, f'the C library charmap {name} (Debian locales {package_version("locales")})'


def base_python(module, size):
    mod = importlib.import_module('encodings.' + module)
    table = [BAD] * size
    for c in range(size):
        try:
            s = bytes([c]).decode(module, errors='strict')
        except UnicodeDecodeError:
            continue
        if len(s) == 1 and ord(s) <= 0xFFFF and ord(s) != 0xFFFE:
            table[c] = ord(s)
    del mod
    return table, f'Python {sys.version.split()[0]} encodings.{module}'


def base_perl(name, size):
    script = ('use Encode; my $e = find_encoding($ARGV[0]) or die "no encoding"; '
              'for my $c (0..$ARGV[1]-1) { my $s = $e->decode(chr($c), Encode::FB_QUIET); '
              'print $c, " ", (length($s) == 1 ? ord($s) : -1), "\\n"; } '
              'print STDERR $Encode::VERSION;')
    r = subprocess.run(['perl', '-e', script, name, str(size)], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f'perl Encode {name}: {r.stderr.strip()}')
    table = [BAD] * size
    for line in r.stdout.split('\n'):
        if line:
            c, u = map(int, line.split())
            if 0 <= u <= 0xFFFF and u != 0xFFFE:
                table[c] = u
    return table, f'Perl Encode {r.stderr.strip()} table {name}'


def base_iconv(name, size):
    """The system iconv(3) read one code at a time, through the C library itself."""
    import ctypes
    import ctypes.util
    libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    ptr, size_p = ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)
    libc.iconv.argtypes = [ctypes.c_void_p, ptr, size_p, ptr, size_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv_close.argtypes = [ctypes.c_void_p]
    cd = libc.iconv_open(b'UCS-4BE', name.encode())
    if cd is None or cd == ctypes.c_void_p(-1).value:
        fail(f'the system iconv has no converter {name}')
    table = [BAD] * size
    for c in range(size):
        inbuf, outbuf = ctypes.create_string_buffer(bytes([c]), 1), ctypes.create_string_buffer(16)
        ip, il = ctypes.c_char_p(ctypes.addressof(inbuf)), ctypes.c_size_t(1)
        op, ol = ctypes.c_char_p(ctypes.addressof(outbuf)), ctypes.c_size_t(16)
        libc.iconv(cd, None, None, None, None)
        if libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                      ctypes.byref(ol)) == ctypes.c_size_t(-1).value or il.value:
            continue
        out = outbuf.raw[:16 - ol.value]
        if len(out) == 4:
            u = int.from_bytes(out, 'big')
            if u <= 0xFFFF and u != 0xFFFE:
                table[c] = u
    libc.iconv_close(cd)
    return table, f'the C library iconv {name} (Debian libc6 {package_version("libc6")})'


def base_chart(fname, size):
    path = os.path.join(DATA, fname)
    vals = []
    for line in open(path):
        line = line.split('#')[0].split()
        vals += [BAD if v == '----' else int(v, 16) for v in line]
    if len(vals) != size:
        fail(f'chart {fname}: {len(vals)} values, expected {size}')
    return vals, f'the chart {os.path.relpath(path, ROOT)}'


def parse_hex(s, what):
    try:
        return int(s, 16)
    except ValueError:
        fail(f'bad hex {s!r} in {what}')


def build(row, rows, cache):
    name = row['name']
    if name in cache:
        return cache[name]
    size = 1 << row['bits']
    kind, _, arg = row['base'].partition(':')
    if kind == 'identity':
        table, source = list(range(size)), 'identity'
    elif kind == 'ascii':
        table, source = [c if c < 0x80 else BAD for c in range(size)], 'US-ASCII'
    elif kind == 'none':
        table, source = [BAD] * size, 'none'
    elif kind == 'charmap':
        table, source = base_charmap(arg, size)
    elif kind == 'python':
        table, source = base_python(arg, size)
    elif kind == 'perl':
        table, source = base_perl(arg, size)
    elif kind == 'iconv':
        table, source = base_iconv(arg, size)
    elif kind == 'chart':
        table, source = base_chart(arg, size)
    elif kind == 'set':
        if arg not in rows:
            fail(f'{name}: base set {arg} unknown')
        table, _, _ = build(rows[arg], rows, cache)
        table, source = list(table), f'the table of {arg}'
    else:
        fail(f'{name}: unknown base {row["base"]}')
    table = list(table)
    for d in row['diffs'].split() if row['diffs'] != '-' else []:
        lhs, eq, rhs = d.partition('=')
        if not eq:
            fail(f'{name}: bad difference {d!r}')
        lo, _, hi = lhs.partition('..')
        lo = parse_hex(lo, name)
        hi = parse_hex(hi, name) if hi else lo
        if not (0 <= lo <= hi < size):
            fail(f'{name}: difference {d!r} outside the set')
        for i, c in enumerate(range(lo, hi + 1)):
            if rhs == '-':
                table[c] = BAD
            elif rhs == 'same':
                table[c] = c
            else:
                ulo, _, uhi = rhs.partition('..')
                u = parse_hex(ulo, name) + i
                if uhi and parse_hex(uhi, name) != parse_hex(ulo, name) + (hi - lo):
                    fail(f'{name}: ranges of unequal length in {d!r}')
                table[c] = u
    if any(u == 0xFFFF or u > 0xFFFF for u in table):
        fail(f'{name}: value out of range')
    shared = [parse_hex(s, name) for s in row['shared'].split()] if row['shared'] != '-' else []
    dup = sorted({u for u in table if u != BAD and table.count(u) > 1})
    if dup != sorted(shared):
        fail(f'{name}: values at several codes {[f"{u:04X}" for u in dup]} '
             f'but shared lists {[f"{u:04X}" for u in shared]}')
    cache[name] = (table, source, shared)
    return cache[name]


def pua_names():
    names = {}
    hdr = open(os.path.join(ROOT, 'common', 'qeliconv', 'private_use.hpp')).read()
    for n, v in re.findall(r'uint16_t (\w+) = 0x([0-9A-F]{4});', hdr):
        names[int(v, 16)] = 'qel::pua::' + n
    return names


def render(row, table, source, shared, pua):
    name, bits = row['name'], row['bits']
    one_way = row['one_way'].split() if row['one_way'] != '-' else []
    uses_pua = False

    def val(u):
        nonlocal uses_pua
        if u == BAD:
            return 'UCS_BAD_CHAR'
        if u in pua:
            uses_pua = True
            return pua[u]
        if 0xE002 <= u <= 0xE025:
            fail(f'{name}: private-use value U+{u:04X} has no named constant')
        return f'0x{u:04X}'

    lines = []
    for r in range(len(table) // 16):
        cells = ', '.join(val(u) for u in table[r * 16:r * 16 + 16])
        lines.append(f'    /* {r:X}_ */ {cells},')
    diffs = row['diffs'] if row['diffs'] != '-' else 'none'
    def comment(text):
        return textwrap.wrap(text, 97, initial_indent='// ', subsequent_indent='//   ',
                             break_on_hyphens=False)
    out = (generator.cpp_header(row['file']) + comment(f'{name}: {row["title"]}.') +
           comment(f'Base: {source}.') + comment(f'Differences from the base: {diffs}.') +
           ['#include <qeliconv/charset_module.hpp>'])
    body = ['', 'namespace {', '', '// clang-format off',
            f'constexpr qel::to_ucs_{bits} to_ucs = {{'] + lines + ['};']
    extra = []
    if shared:
        values = textwrap.wrap(', '.join(val(u) for u in shared), 92, initial_indent='    ',
                               subsequent_indent='    ')
        extra += ['', '// Several codes decode to these; each encodes from the highest of them.',
                  'constexpr std::array<uint16_t, %d> shared = {' % len(shared)] + values + ['};']
    if one_way:
        pairs = []
        for p in one_way:
            u, _, c = p.partition('>')
            pairs.append(f'{{{val(parse_hex(u, name))}, 0x{parse_hex(c, name):02X}}}')
        head = 'constexpr std::array<qel::one_way, %d> one_way = {{' % len(pairs)
        wrapped = textwrap.wrap(', '.join(pairs), 92, initial_indent='    ',
                                subsequent_indent='    ')
        chosen = all(parse_hex(p.partition('>')[0], name) in shared for p in one_way)
        note = ('// These shared values encode to the code named here, not the highest of theirs.'
                if chosen else '// The base gives these codes a second UCS value, which encodes too.')
        extra += ['', note, head] + wrapped + ['}};']
    if uses_pua:
        out.append('#include <qeliconv/private_use.hpp>')
    body += extra + ['// clang-format on', '', '}  // namespace', '']
    if shared or one_way:
        body.append(f'QEL_TABLE_MODULE_EX("{name}", to_ucs, '
                    f'{"shared" if shared else "qel::no_shared"}, '
                    f'{"one_way" if one_way else "qel::no_one_way"});')
    else:
        body.append(f'QEL_TABLE_MODULE("{name}", to_ucs);')
    return '\n'.join(out + body) + '\n'


def without_versions(text):
    """The file's text without the package versions its header names."""
    text = re.sub(r'\((Debian [^)]*)\)', '(...)', text)
    return re.sub(r'(Python|Perl Encode) [0-9][0-9.]*', r'\1 ...', text)


def outputs(args, names):
    rows, pua, cache = read_rows(), pua_names(), {}
    files = []
    for name in names:
        table, source, shared = build(rows[name], rows, cache)
        files.append((name + '.cpp', render(rows[name], table, source, shared, pua)))
    return files


if __name__ == '__main__':
    sys.exit(generator.main(__doc__, sorted(read_rows()), outputs, folder='charsets',
                            normalise=without_versions))
