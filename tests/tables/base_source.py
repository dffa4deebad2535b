#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints a base mapping for the table tests: one line per code, the UCS value in hex or
---- where the source gives no single BMP character.

  base_source.py SOURCE BITS

SOURCE is identity, ascii, none, charmap:NAME (the C library's charmap), python:CODEC
(Python's codec), perl:NAME (Perl's Encode) or uconv:NAME (ICU's converter, through uconv). Exits 77 with the reason on stderr when the
source is not installed here."""
import gzip
import os
import re
import subprocess
import sys


def unavailable(why):
    print(why, file=sys.stderr)
    sys.exit(77)


def charmap(name, size):
    path = f'/usr/share/i18n/charmaps/{name}.gz'
    if not os.path.exists(path):
        unavailable(f'{path} not installed (Debian package locales)')
    out = [None] * size
    # Some charmaps (EBCDIC-PT) lack the CHARMAP line; header lines never look like a mapping.
    with gzip.open(path, 'rt', encoding='latin-1') as f:
        for line in f:
            if line.startswith('END CHARMAP'):
                break
            m = re.match(r'<U([0-9A-Fa-f]{4,8})>\s+/x([0-9a-fA-F]{2})\s', line)
            # The symbolic form of some RFC 1345 charmaps: "<a!>  /x61  <U00E0> ...".
            s = m or re.match(r'<(?:[^>/]|/.)+>\s+/x([0-9a-fA-F]{2})\s+<U([0-9A-Fa-f]+)>\s', line)
            if s:
                u, c = (m.group(1), m.group(2)) if m else (s.group(2), s.group(1))
                u, c = int(u, 16), int(c, 16)
                if c < size and u <= 0xFFFF and out[c] is None:
                    out[c] = u
    return out


def python(codec, size):
    out = [None] * size
    for c in range(size):
        try:
            s = bytes([c]).decode(codec)
        except (UnicodeDecodeError, LookupError):
            continue
        if len(s) == 1 and ord(s) <= 0xFFFF:
            out[c] = ord(s)
    return out


def perl(name, size):
    script = ('use Encode; my $e = find_encoding($ARGV[0]) or exit 3; for (0..$ARGV[1]-1) '
              '{ my $s = $e->decode(chr($_), Encode::FB_QUIET); '
              'print length($s) == 1 ? ord($s) : -1, "\\n" }')
    try:
        r = subprocess.run(['perl', '-e', script, name, str(size)], capture_output=True,
                           text=True)
    except OSError:
        unavailable('perl not installed')
    if r.returncode:
        unavailable(f'Perl Encode has no table {name}')
    vals = [int(v) for v in r.stdout.split()]
    return [v if 0 <= v <= 0xFFFF else None for v in vals]


def uconv(name, size):
    def run(data, callback):
        try:
            return subprocess.run(['uconv', '--from-callback', callback, '-f', name, '-t',
                                   'UTF-32BE'], input=data, capture_output=True)
        except OSError:
            unavailable('uconv not installed (Debian package icu-devtools)')
    # All codes at once, each unmapped one substituted; the codes that read as a substitute
    # (U+001A, U+FFFD) are asked again one by one, since a set may map them too.
    r = run(bytes(range(size)), 'substitute')
    if r.returncode:
        unavailable(f'ICU has no converter {name}')
    vals = [int.from_bytes(r.stdout[i:i + 4], 'big') for i in range(0, len(r.stdout), 4)]
    if len(vals) != size:
        sys.exit(f'uconv {name}: {len(vals)} values for {size} codes')
    for c, u in enumerate(vals):
        if u in (0x1A, 0xFFFD):
            one = run(bytes([c]), 'stop')
            ok = one.returncode == 0 and len(one.stdout) == 4
            vals[c] = int.from_bytes(one.stdout, 'big') if ok else None
    return [v if v is not None and v <= 0xFFFF else None for v in vals]


def main():
    source, bits = sys.argv[1], int(sys.argv[2])
    size = 1 << bits
    kind, _, arg = source.partition(':')
    if kind == 'identity':
        out = list(range(size))
    elif kind == 'ascii':
        out = [c if c < 0x80 else None for c in range(size)]
    elif kind == 'none':
        out = [None] * size
    elif kind == 'charmap':
        out = charmap(arg, size)
    elif kind == 'python':
        out = python(arg, size)
    elif kind == 'perl':
        out = perl(arg, size)
    elif kind == 'uconv':
        out = uconv(arg, size)
    else:
        sys.exit(f'unknown base {source}')
    for u in out:
        print('----' if u is None or u in (0xFFFE, 0xFFFF) else f'{u:04X}')


main()
