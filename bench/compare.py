#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Throughput of qeliconv against the system's iconv and ICU's uconv, in one run.

  bench/compare.py [--size MB] [--runs N] [--only NAME] [--qeliconv PATH] [--prepare]

Generates each workload's input once (fixed seed, word-based text in the script the set is
for) under bench/data/, then runs qeliconv, iconv and uconv on it in alternation, N times
each, with output to a file. Checks that the outputs are the same where the peer knows the
pair (a byte-order mark that our UCS schemes write is allowed for), and that qeliconv's
output converts back to the input where no peer does. Prints medians in MB/s of input, the
ratio to the faster peer, and qeliconv's peak memory. With --prepare it only writes the
inputs and prints one tab-separated line per workload for bench/lib_compare (name, input,
our names, iconv's, uconv's, bytes of mark). Not part of the test suite."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, 'bench', 'data')

# name: (source text kind, from, to, iconv names, uconv names, bytes of mark qeliconv adds)
WORKLOADS = [
    ('cp437-cp850', 'latin-box', 'cp437', 'cp850', ('CP437', 'CP850'), ('ibm-437', 'ibm-850'), 0),
    ('windows-1251-koi8-r', 'cyrillic', 'windows-1251', 'koi8-r', ('WINDOWS-1251', 'KOI8-R'),
     ('windows-1251', 'KOI8-R'), 0),
    ('koi8-r-utf-8', 'cyrillic', 'koi8-r', 'utf-8', ('KOI8-R', 'UTF-8'), ('KOI8-R', 'UTF-8'), 0),
    ('utf-8-koi8-r', 'cyrillic', 'utf-8', 'koi8-r', ('UTF-8', 'KOI8-R'), ('UTF-8', 'KOI8-R'), 0),
    ('utf-8-ucs-2', 'mixed', 'utf-8', 'iso-10646-ucs-2', ('UTF-8', 'UCS-2BE'),
     ('UTF-8', 'UTF-16BE'), 2),
    ('ucs-4-utf-8', 'mixed', 'iso-10646-ucs-4', 'utf-8', ('UCS-4BE', 'UTF-8'),
     ('UTF-32BE', 'UTF-8'), 0),
    ('iso-8859-1-utf-7', 'latin', 'iso-8859-1', 'utf-7', ('ISO-8859-1', 'UTF-7'),
     ('ISO-8859-1', 'UTF-7'), 0),
    ('utf-7-iso-8859-1', 'latin', 'utf-7', 'iso-8859-1', ('UTF-7', 'ISO-8859-1'),
     ('UTF-7', 'ISO-8859-1'), 0),
    ('euc-jp-utf-8', 'japanese', 'euc-jp', 'utf-8', ('EUC-JP', 'UTF-8'), ('EUC-JP', 'UTF-8'), 0),
    ('utf-8-gb2312', 'chinese', 'utf-8', 'gb2312', ('UTF-8', 'GB2312'), ('UTF-8', 'GB2312'), 0),
    ('utf-8-iso-2022-cn', 'chinese', 'utf-8', 'iso-2022-cn', ('UTF-8', 'ISO-2022-CN'),
     ('UTF-8', 'ISO-2022-CN'), 0),
    ('shift_jis-utf-8', 'jis0208', 'shift_jis', 'utf-8', ('CP932', 'UTF-8'),
     ('windows-31j', 'UTF-8'), 0),
    ('utf-8-shift_jis', 'jis0208', 'utf-8', 'shift_jis', ('UTF-8', 'CP932'),
     ('UTF-8', 'windows-31j'), 0),
    ('cp932-utf-8', 'jis0208', 'cp932', 'utf-8', ('CP932', 'UTF-8'), ('windows-31j', 'UTF-8'), 0),
    ('utf-8-cp932', 'jis0208', 'utf-8', 'cp932', ('UTF-8', 'CP932'), ('UTF-8', 'windows-31j'), 0),
    ('big5-utf-8', 'big5', 'big5', 'utf-8', ('BIG5', 'UTF-8'), ('Big5', 'UTF-8'), 0),
    ('euc-kr-utf-8', 'korean', 'euc-kr', 'utf-8', ('EUC-KR', 'UTF-8'), ('EUC-KR', 'UTF-8'), 0),
    # The system's double-byte tables; uconv's windows-936 and windows-950 are the same tables
    # with the user-defined areas (ICU has no Johab, which this table cannot run).
    ('cp936-utf-8', 'chinese', 'cp936', 'utf-8', ('CP936', 'UTF-8'), ('windows-936', 'UTF-8'), 0),
    ('utf-8-cp936', 'chinese', 'utf-8', 'cp936', ('UTF-8', 'CP936'), ('UTF-8', 'windows-936'), 0),
    ('cp950-utf-8', 'big5', 'cp950', 'utf-8', ('CP950', 'UTF-8'), ('windows-950', 'UTF-8'), 0),
    ('utf-8-cp950', 'big5', 'utf-8', 'cp950', ('UTF-8', 'CP950'), ('UTF-8', 'windows-950'), 0),
    ('big5-hkscs-utf-8', 'big5', 'big5-hkscs', 'utf-8', ('BIG5-HKSCS', 'UTF-8'),
     ('Big5-HKSCS', 'UTF-8'), 0),
    ('utf-8-big5-hkscs', 'big5', 'utf-8', 'big5-hkscs', ('UTF-8', 'BIG5-HKSCS'),
     ('UTF-8', 'Big5-HKSCS'), 0),
    ('utf-8-gb18030', 'chinese', 'utf-8', 'gb18030', ('UTF-8', 'GB18030'), ('UTF-8', 'gb18030'),
     0),
    ('gb18030-utf-8', 'chinese', 'gb18030', 'utf-8', ('GB18030', 'UTF-8'), ('gb18030', 'UTF-8'),
     0),
    ('utf-8-euc-jp', 'japanese', 'utf-8', 'euc-jp', ('UTF-8', 'EUC-JP'), ('UTF-8', 'EUC-JP'), 0),
    ('utf-8-euc-kr', 'korean-2350', 'utf-8', 'euc-kr', ('UTF-8', 'EUC-KR'), ('UTF-8', 'EUC-KR'), 0),
    ('utf-8-big5', 'big5', 'utf-8', 'big5', ('UTF-8', 'BIG5'), ('UTF-8', 'Big5'), 0),
    ('utf-8-iso-2022-jp', 'japanese-0208', 'utf-8', 'iso-2022-jp', ('UTF-8', 'ISO-2022-JP'),
     ('UTF-8', 'ISO-2022-JP'), 0),
    ('utf-8-iso-2022-kr', 'korean-2350', 'utf-8', 'iso-2022-kr', ('UTF-8', 'ISO-2022-KR'),
     ('UTF-8', 'ISO-2022-KR'), 0),
    ('iso-2022-kr-utf-8', 'korean-2350', 'iso-2022-kr', 'utf-8', ('ISO-2022-KR', 'UTF-8'),
     ('ISO-2022-KR', 'UTF-8'), 0),
    ('utf-8-iso-2022-jp-2', 'japanese-0208', 'utf-8', 'iso-2022-jp-2', ('UTF-8', 'ISO-2022-JP-2'),
     ('UTF-8', 'ISO-2022-JP-2'), 0),
    ('iso-2022-jp-2-utf-8', 'japanese-0208', 'iso-2022-jp-2', 'utf-8', ('ISO-2022-JP-2', 'UTF-8'),
     ('ISO-2022-JP-2', 'UTF-8'), 0),
    ('utf-8-iso-2022-jp-3', 'japanese-0208', 'utf-8', 'iso-2022-jp-3', ('UTF-8', 'ISO-2022-JP-3'),
     ('UTF-8', 'ISO-2022-JP-3'), 0),  # uconv has no JIS X 0213: iconv is the peer
    ('iso-2022-jp-3-utf-8', 'japanese-0208', 'iso-2022-jp-3', 'utf-8', ('ISO-2022-JP-3', 'UTF-8'),
     ('ISO-2022-JP-3', 'UTF-8'), 0),
    ('utf-8-hz-gb-2312', 'chinese', 'utf-8', 'hz-gb-2312', ('UTF-8', 'HZ-GB-2312'),
     ('UTF-8', 'HZ-GB-2312'), 0),  # the system iconv has no HZ: ICU is the peer
    ('hz-gb-2312-utf-8', 'chinese', 'hz-gb-2312', 'utf-8', ('HZ-GB-2312', 'UTF-8'),
     ('HZ-GB-2312', 'UTF-8'), 0),
    ('utf-8-euc-tw', 'big5', 'utf-8', 'euc-tw', ('UTF-8', 'EUC-TW'), ('UTF-8', 'EUC-TW'), 0),
    ('euc-tw-utf-8', 'big5', 'euc-tw', 'utf-8', ('EUC-TW', 'UTF-8'), ('EUC-TW', 'UTF-8'), 0),
    ('utf-8-iso-2022-cn-ext', 'big5', 'utf-8', 'iso-2022-cn-ext', ('UTF-8', 'ISO-2022-CN-EXT'),
     ('UTF-8', 'ISO-2022-CN-EXT'), 0),
    ('iso-2022-cn-ext-utf-8', 'big5', 'iso-2022-cn-ext', 'utf-8', ('ISO-2022-CN-EXT', 'UTF-8'),
     ('ISO-2022-CN-EXT', 'UTF-8'), 0),
    # Latin-script text, mostly runs of ASCII between accented letters.
    ('iso-8859-1-utf-8', 'latin', 'iso-8859-1', 'utf-8', ('ISO-8859-1', 'UTF-8'),
     ('ISO-8859-1', 'UTF-8'), 0),
    ('utf-8-iso-8859-1', 'latin', 'utf-8', 'iso-8859-1', ('UTF-8', 'ISO-8859-1'),
     ('UTF-8', 'ISO-8859-1'), 0),
    ('utf-8-ucs-2-latin', 'latin', 'utf-8', 'iso-10646-ucs-2', ('UTF-8', 'UCS-2BE'),
     ('UTF-8', 'UTF-16BE'), 2),
    ('ucs-2-utf-8-latin', 'latin', 'iso-10646-ucs-2', 'utf-8', ('UTF-16', 'UTF-8'),
     ('UTF-16', 'UTF-8'), 0),
    # UTF-16 and UTF-32 in the script of each kind of prose. Ours write a mark, then
    # little-endian; the peers' little-endian forms write none.
    ('utf-8-utf-16-latin', 'latin', 'utf-8', 'utf-16', ('UTF-8', 'UTF-16LE'),
     ('UTF-8', 'UTF-16LE'), 2),
    ('utf-16-utf-8-latin', 'latin', 'utf-16', 'utf-8', ('UTF-16', 'UTF-8'), ('UTF-16', 'UTF-8'), 0),
    ('utf-8-utf-16le-latin', 'latin', 'utf-8', 'utf-16le', ('UTF-8', 'UTF-16LE'),
     ('UTF-8', 'UTF-16LE'), 0),
    ('utf-8-utf-16-cyrillic', 'cyrillic', 'utf-8', 'utf-16', ('UTF-8', 'UTF-16LE'),
     ('UTF-8', 'UTF-16LE'), 2),
    ('utf-16-utf-8-cyrillic', 'cyrillic', 'utf-16', 'utf-8', ('UTF-16', 'UTF-8'),
     ('UTF-16', 'UTF-8'), 0),
    ('utf-8-utf-16-chinese', 'chinese', 'utf-8', 'utf-16', ('UTF-8', 'UTF-16LE'),
     ('UTF-8', 'UTF-16LE'), 2),
    ('utf-16-utf-8-chinese', 'chinese', 'utf-16', 'utf-8', ('UTF-16', 'UTF-8'),
     ('UTF-16', 'UTF-8'), 0),
    ('utf-8-utf-32-latin', 'latin', 'utf-8', 'utf-32', ('UTF-8', 'UTF-32LE'),
     ('UTF-8', 'UTF-32LE'), 4),
    ('utf-32-utf-8-latin', 'latin', 'utf-32', 'utf-8', ('UTF-32', 'UTF-8'), ('UTF-32', 'UTF-8'), 0),
    ('utf-8-utf-32-cyrillic', 'cyrillic', 'utf-8', 'utf-32', ('UTF-8', 'UTF-32LE'),
     ('UTF-8', 'UTF-32LE'), 4),
    # The 8-bit sets to and from UTF-16.
    ('koi8-r-utf-16le', 'cyrillic', 'koi8-r', 'utf-16le', ('KOI8-R', 'UTF-16LE'),
     ('KOI8-R', 'UTF-16LE'), 0),
    ('utf-16le-koi8-r', 'cyrillic', 'utf-16le', 'koi8-r', ('UTF-16LE', 'KOI8-R'),
     ('UTF-16LE', 'KOI8-R'), 0),
    ('iso-8859-1-utf-16le', 'latin', 'iso-8859-1', 'utf-16le', ('ISO-8859-1', 'UTF-16LE'),
     ('ISO-8859-1', 'UTF-16LE'), 0),
    ('utf-16le-iso-8859-1', 'latin', 'utf-16le', 'iso-8859-1', ('UTF-16LE', 'ISO-8859-1'),
     ('UTF-16LE', 'ISO-8859-1'), 0),
    # //TRANSLIT on text that needs none: as fast as the plain workload of the same name.
    ('cp437-cp850-translit', 'latin-box', 'cp437', 'cp850//TRANSLIT',
     ('CP437', 'CP850//TRANSLIT'), ('ibm-437', 'ibm-850'), 0),
    ('utf-8-koi8-r-translit', 'cyrillic', 'utf-8', 'koi8-r//TRANSLIT',
     ('UTF-8', 'KOI8-R//TRANSLIT'), ('UTF-8', 'KOI8-R'), 0),
    ('utf-8-gb2312-translit', 'chinese', 'utf-8', 'gb2312//TRANSLIT',
     ('UTF-8', 'GB2312//TRANSLIT'), ('UTF-8', 'GB2312'), 0),
]

# Python codec used to write the generated text in each source set.
PY_CODEC = {'cp437': 'cp437', 'windows-1251': 'cp1251', 'koi8-r': 'koi8_r', 'utf-8': 'utf-8',
            'iso-8859-1': 'latin-1', 'euc-jp': 'euc_jp', 'iso-10646-ucs-4': 'utf-32-be',
            'shift_jis': 'cp932', 'cp932': 'cp932', 'big5': 'big5', 'euc-kr': 'euc_kr', 'gb18030': 'gb18030',
            'cp936': 'gbk', 'cp950': 'cp950', 'johab': 'johab', 'big5-hkscs': 'big5hkscs',
            'hz-gb-2312': 'hz',
            'utf-16': 'utf-16', 'utf-32': 'utf-32', 'utf-16le': 'utf-16-le'}


def words(kind, rng):
    """A vocabulary of plausible words for one script."""
    if kind in ('latin', 'latin-box'):
        letters = 'abcdefghijklmnopqrstuvwxyz' * 4 + 'éèàçüöäßñôêâ'
        vocab = [''.join(rng.choice(letters) for _ in range(rng.randint(1, 10)))
                 for _ in range(3000)]
        if kind == 'latin-box':
            vocab += ['│', '┌──┐', '└──┘', '║', '╔══╗', '░▒▓', '±', '½', '°']
        return vocab, ' ', '.,;:!?'
    if kind == 'cyrillic':
        letters = 'абвгдежзийклмнопрстуфхцчшщъыьэюя' * 3 + 'АБВГДЕЖЗИКЛМНОПРСТ'
        vocab = [''.join(rng.choice(letters) for _ in range(rng.randint(1, 11)))
                 for _ in range(3000)]
        return vocab, ' ', '.,;:!?'  # KOI8-R lacks the guillemets and the dash
    if kind == 'mixed':
        vocab, _, _ = words('latin', rng)
        vocab += words('cyrillic', rng)[0][:1000] + words('chinese', rng)[0][:500]
        return vocab, ' ', '.,;:'
    if kind in ('japanese', 'jis0208', 'japanese-0208'):
        # jis0208: the kanji Shift_JIS has without vendors'; japanese-0208: JIS X 0208 only,
        # for ISO-2022-JP
        kana = [chr(c) for c in range(0x3042, 0x3093)] + [chr(c) for c in range(0x30A2, 0x30F3)]
        kanji = [chr(c) for c in range(0x4E00, 0x9FA0)]
        codec = {'japanese': 'euc_jp', 'jis0208': 'shift_jis', 'japanese-0208': 'iso2022_jp'}[kind]
        kanji = [k for k in kanji if encodable(k, codec)][:2500]
        vocab = [''.join(rng.choice(kanji if rng.random() < 0.4 else kana)
                         for _ in range(rng.randint(1, 6))) for _ in range(4000)]
        return vocab, '', '、。'
    if kind == 'chinese':
        hanzi = [chr(c) for c in range(0x4E00, 0x9FA0)]
        hanzi = [h for h in hanzi if encodable(h, 'gb2312')][:3500]
        vocab = [''.join(rng.choice(hanzi) for _ in range(rng.randint(1, 4)))
                 for _ in range(4000)]
        return vocab, '', '，。'
    if kind == 'big5':  # the frequent traditional characters, Big5's level 1 (0xA440..0xC67E)
        hanzi = [chr(c) for c in range(0x4E00, 0x9FA0)]
        hanzi = [h for h in hanzi if encodable(h, 'big5') and h.encode('big5') <= b'\xc6\x7e']
        vocab = [''.join(rng.choice(hanzi) for _ in range(rng.randint(1, 4)))
                 for _ in range(4000)]
        return vocab, '', '，。'
    if kind in ('korean', 'korean-2350'):  # hangul words between spaces, as Korean is written
        # korean-2350: only the 2350 syllables of KS X 1001, the ones the peers' EUC-KR and
        # ISO-2022-KR have (Python's euc_kr writes the others as eight-byte jamo sequences)
        syllables = [chr(c) for c in range(0xAC00, 0xD7A4)]
        syllables = [h for h in syllables if encodable(h, 'euc_kr')
                     and (kind == 'korean' or len(h.encode('euc_kr')) == 2)]
        vocab = [''.join(rng.choice(syllables) for _ in range(rng.randint(1, 5)))
                 for _ in range(4000)]
        return vocab, ' ', '.,?!'
    raise ValueError(kind)


def encodable(ch, codec):
    try:
        ch.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def text(kind, size, seed=1989):
    rng = random.Random(seed)
    vocab, space, punct = words(kind, rng)
    out, n = [], 0
    while n < size:
        line = []
        for _ in range(rng.randint(5, 14)):
            line.append(rng.choice(vocab))
            if rng.random() < 0.12:
                line.append(rng.choice(punct))
        s = space.join(line) + '\n'
        out.append(s)
        n += len(s.encode('utf-8'))
    return ''.join(out)


def run(cmd, infile, outfile, memory=False):
    """Wall time of one run and, with `memory`, its peak resident size in KiB. The peak is
    taken by GNU time, since a child forked from this process starts with its size."""
    if memory:
        cmd = ['/usr/bin/time', '-f', '%M'] + cmd
    with open(infile, 'rb') as fi, open(outfile, 'wb') as fo:
        t0 = time.perf_counter()
        p = subprocess.run(cmd, stdin=fi, stdout=fo, stderr=subprocess.PIPE)
        t = time.perf_counter() - t0
    err = p.stderr.decode(errors='replace').strip()
    if p.returncode != 0:
        raise RuntimeError(f'{" ".join(cmd)}: exit {p.returncode}: {err}')
    return t, int(err.split()[-1]) if memory else 0


def prepare(w, size, qel):
    name, kind, src, dst = w[:4]
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, f'{name.removesuffix("-translit")}-{size}.in')
    if os.path.exists(path):
        return path
    t = text(kind, size)
    if src in PY_CODEC:
        data = t.encode(PY_CODEC[src], errors='ignore')
    else:  # a scheme Python lacks in the form we read: write it with qeliconv from UTF-8
        r = subprocess.run([qel, '-f', 'utf-8', '-t', src], input=t.encode('utf-8'),
                           capture_output=True, check=True)
        data = r.stdout
    with open(path, 'wb') as f:
        f.write(data)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--size', type=float, default=50, help='input size in MB (default 50)')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--only', help='run only workloads whose name contains this')
    ap.add_argument('--qeliconv', default=os.path.join(ROOT, 'build', 'bin', 'qeliconv'))
    ap.add_argument('--prepare', action='store_true',
                    help='write the inputs and list the workloads for bench/lib_compare')
    a = ap.parse_args()
    size = int(a.size * 1_000_000)
    if a.prepare:
        for w in WORKLOADS:
            if not a.only or a.only in w[0]:
                print('\t'.join([w[0], prepare(w, size, a.qeliconv), w[2], w[3], *w[4], *w[5],
                                 str(w[6])]))
        return
    print(f'{"workload":22} {"qeliconv":>9} {"iconv":>9} {"uconv":>9} {"ratio":>6} '
          f'{"peak KiB":>9}  check')
    for w in WORKLOADS:
        name, kind, src, dst, inames, unames, mark = w
        if a.only and a.only not in name:
            continue
        infile = prepare(w, size, a.qeliconv)
        mb = os.path.getsize(infile) / 1e6
        tools = {
            'qeliconv': [a.qeliconv, '-f', src, '-t', dst],
            'iconv': ['iconv', '-f', inames[0], '-t', inames[1]],
            'uconv': ['uconv', '-f', unames[0], '-t', unames[1], '--callback', 'stop'],
        }
        if '//' in dst:
            tools['plain'] = [a.qeliconv, '-f', src, '-t', dst.split('//')[0]]
        times = {k: [] for k in tools}
        outs = {k: os.path.join(DATA, f'{name}.{k}.out') for k in tools}
        failed = {}
        for _ in range(a.runs):
            for k, cmd in tools.items():
                if k in failed:
                    continue
                try:
                    t, rss = run(cmd, infile, outs[k])
                except RuntimeError as e:
                    failed[k] = str(e)
                    continue
                times[k].append(t)
        try:  # the peak, in a run of its own so that GNU time adds nothing to the timings
            peak = run(tools['qeliconv'], infile, outs['qeliconv'], memory=True)[1]
        except (RuntimeError, FileNotFoundError, ValueError):
            peak = -1
        if 'qeliconv' in failed:
            print(f'{name:22} qeliconv failed: {failed["qeliconv"]}')
            continue
        ours = open(outs['qeliconv'], 'rb').read()
        original = open(infile, 'rb').read()
        checks = []
        for k in ('iconv', 'uconv'):
            if k in failed:
                checks.append(f'{k}: n/a')
                continue
            theirs = open(outs[k], 'rb').read()
            if ours[mark:] == theirs:
                checks.append(f'{k}: same')
                continue
            # Another valid form (UTF-7 has several): the peer must read ours back.
            names = inames if k == 'iconv' else unames
            back = subprocess.run(tools[k][:1] + ['-f', names[1].split('//')[0], '-t', names[0]],
                                  input=ours, capture_output=True)
            checks.append(f'{k}: ' + ('reads ours back' if back.stdout == original
                                      else 'DIFFERENT'))
        back = subprocess.run([a.qeliconv, '-f', dst.split('//')[0], '-t', src], input=ours,
                              capture_output=True).stdout
        if src == 'iso-10646-ucs-4' and back[:4] == b'\x00\x00\xfe\xff':
            back = back[4:]  # the mark our UCS-4 writes
        checks.append('round trip: ' + ('ok' if back == original else 'DIFFERENT'))
        rate = {k: mb / statistics.median(v) if v else 0 for k, v in times.items()}
        best = max(rate['iconv'], rate['uconv'])
        ratio = rate['qeliconv'] / best if best else float('inf')
        if 'plain' in rate and rate['plain']:
            same = open(outs['plain'], 'rb').read() == ours
            checks.append(f'translit/plain: {rate["qeliconv"] / rate["plain"]:.2f}' +
                          ('' if same else ' (outputs DIFFERENT)'))
        print(f'{name:22} {rate["qeliconv"]:9.0f} {rate["iconv"]:9.0f} {rate["uconv"]:9.0f} '
              f'{ratio:6.2f} {peak:9d}  {", ".join(checks)}')
        sys.stdout.flush()
    print('MB/s of input, median of the runs; ratio: qeliconv over the faster peer.')
    print('A //TRANSLIT workload also runs qeliconv without the suffix in the same alternation;')
    print('"translit/plain" is the first rate over the second.')


if __name__ == '__main__':
    main()
