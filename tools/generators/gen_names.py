#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the name index of the module folder: one line per module with what the host needs
to find, list and describe it without loading it.

The build runs it (the index is written beside the modules and installed with them); it
reads only the tree's own sources:

  charsets/*.cpp   table modules: the name in QEL_TABLE_MODULE (or another *_MODULE line),
                   the code width from the to_ucs type
  schemes/*.cpp    scheme modules: the names list the names slot returns, the engine from
                   the slots (the host's EUC, ISO 2022 or lead/trail engine, or code of its own,
                   whose family a line "// family: NAME scheme" may give)
  tools/generators/table_sets/*.tsv
                   the title of each table set the tables generator writes; sets not
                   in them (the two-byte sets, the indexes) and the schemes take the first
                   sentence of their source's opening comment. The rows of the files named
                   ebcdic*.tsv are the EBCDIC pages, whose family says so ("EBCDIC 8-bit set")

Index format (UTF-8 text, '#' starts a comment line, one module per line, sorted by name):

  name <TAB> kind <TAB> family <TAB> title <TAB> other names, space-separated

kind is "table" or "scheme". A module name beginning with '_' is the host's own and cannot
be opened; its line has no other names. The other names of a scheme are its names list less
its own name; the aliases of host/aliases.inc are not repeated here (the host has them).

It writes names.index in the folder --out names; NAME can only be names.
"""

import glob
import os
import re
import sys

import generator
from generator import ROOT, fail

HEADER = '# qeliconv name index 1: name, kind, family, title, other names\n'
INPUTS = 'charsets/*.cpp, schemes/*.cpp and tools/generators/table_sets/*.tsv'


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'//[^\n]*', ' ', text)


def opening_sentence(text, name):
    """The first sentence of the source's opening comment, without a leading 'NAME: '."""
    lines = []
    for line in text.splitlines():
        if 'SPDX-License-Identifier' in line or generator.is_marker(line):
            continue
        if not line.startswith('//'):
            break
        body = line[2:].strip()
        if not body:
            break
        lines.append(body)
    sentence = ' '.join(lines)
    if sentence.lower().startswith(name.lower() + ':'):
        sentence = sentence[len(name) + 1:].strip()
    m = re.match(r'(.*?[^.])\.(\s|$)', sentence)
    if m:
        sentence = m.group(1)
    if not sentence:
        fail(f'{name}: the source has no opening comment to take a title from')
    return sentence


def tsv_rows():
    """The title of each table set the tables generator writes, and the file its row is in."""
    rows = {}
    for path in sorted(glob.glob(os.path.join(ROOT, 'tools', 'generators', 'table_sets',
                                              '*.tsv'))):
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.startswith('#') or not line.strip():
                    continue
                cols = line.rstrip('\n').split('\t')
                if len(cols) < 3:
                    fail(f'{path}: a row with fewer than three columns: {line.strip()}')
                rows[cols[0]] = (cols[2], os.path.basename(path))
    return rows


TABLE_FAMILIES = {'7': '7-bit set', '8': '8-bit set', '14': 'two-byte set', '16': 'index'}
# The EBCDIC pages are the rows of the files named so; each must have the EBCDIC space at 0x40.
def is_ebcdic_file(tsv):
    return tsv is not None and tsv.startswith('ebcdic') and tsv.endswith('.tsv')


def table_line(path, rows):
    name = os.path.basename(path)[:-4]
    text = open(path, encoding='utf-8').read()
    m = re.search(r'QEL_\w*MODULE\w*\("([^"]+)"', text)
    if not m or m.group(1) != name:
        fail(f'{path}: no registration line naming {name}')
    if 'POINTER_TABLE_MODULE' in text:
        bits = '16'
    else:
        w = re.search(r'qel::to_ucs_(\d+)\b', text)
        if not w or w.group(1) not in TABLE_FAMILIES:
            fail(f'{path}: cannot tell the code width')
        bits = w.group(1)
    title, tsv = rows.get(name, (None, None))
    family = TABLE_FAMILIES[bits]
    if is_ebcdic_file(tsv):
        if bits != '8' or not re.search(r'/\* 4_ \*/ 0x0020,', text):
            fail(f'{path}: a row of {tsv} without the EBCDIC space at 0x40')
        family = 'EBCDIC ' + family
    return [name, 'table', family, title or opening_sentence(text, name), []]


def scheme_line(path):
    name = os.path.basename(path)[:-4]
    raw = open(path, encoding='utf-8').read()
    text = strip_comments(raw)
    title = opening_sentence(raw, name)
    if 'qel_iconv_euc_open' in text:
        family = 'EUC scheme'
    elif 'qel_iconv_iso2022_open' in text:
        family = 'ISO 2022 scheme'
    elif 'QEL_COMBINING_SCHEME_MODULE' in text:
        family = 'combining-diacritic scheme'
    elif 'QEL_SOSI_SCHEME_MODULE' in text:
        family = 'SO/SI double-byte EBCDIC scheme'
    elif 'QEL_LEADTRAIL_SCHEME_MODULE' in text or 'QEL_LEADTRAIL_EXTENDED_MODULE' in text:
        family = 'lead/trail-byte scheme'
    else:
        engine = re.search(r'&qel_iconv_(\w+?)_open\b', text)
        own = re.search(r'^// family: ([a-z][a-z -]*scheme)$', raw, flags=re.M)
        if engine and engine.group(1) not in ('ces',):
            family = engine.group(1).replace('_', ' ') + ' scheme'
        elif own:  # code of its own that says what it is
            family = own.group(1)
        else:
            family = 'Unicode scheme' if re.search(r'utf|ucs|unicode', name) else 'scheme'
    if name.startswith('_'):
        return [name, 'scheme', family, title, []]
    # The array the names slot returns.
    slot = re.search(r'names\s*\(\s*ces_instance\s*\*\s*\w*\s*\)\s*\{\s*return\s+(\w+)\s*;', text)
    array = slot.group(1) if slot else 'names_list'
    init = re.search(re.escape(array) + r'\s*\[\s*\]\s*=\s*\{(.*?)\};', text, flags=re.S)
    if not init:
        fail(f'{path}: cannot find the names list ({array}) the names slot returns')
    names = re.findall(r'"((?:[^"\\]|\\.)*)"', init.group(1))
    if not names or names[0] != name:
        fail(f'{path}: the names list must start with the module name {name}')
    for n in names:
        if not re.fullmatch(r'[A-Za-z0-9._+:-]+', n):
            fail(f'{path}: the name {n!r} has characters the host refuses')
    return [name, 'scheme', family, title, names[1:]]


def index_text():
    rows = tsv_rows()
    lines = [table_line(p, rows) for p in sorted(glob.glob(os.path.join(ROOT, 'charsets', '*.cpp')))]
    lines += [scheme_line(p) for p in sorted(glob.glob(os.path.join(ROOT, 'schemes', '*.cpp')))]
    seen = {}
    for line in lines:
        for n in [line[0]] + line[4]:
            if n.lower() in seen and seen[n.lower()] != line[0]:
                fail(f'the name {n} belongs to both {seen[n.lower()]} and {line[0]}')
            seen[n.lower()] = line[0]
        for field in line[:4]:
            if '\t' in field or '\n' in field:
                fail(f'{line[0]}: a tab or a line break in {field!r}')
    if len(lines) < 10:
        fail(f'only {len(lines)} modules found under {ROOT}')
    lines.sort(key=lambda l: l[0])
    return (HEADER + f'# {generator.marker(INPUTS)}\n' +
            ''.join('\t'.join(l[:4] + [' '.join(l[4])]) + '\n' for l in lines))


if __name__ == '__main__':
    sys.exit(generator.main(__doc__, ['names'], lambda args, _: [('names.index', index_text())],
                            remedy='rebuild to regenerate it'))
