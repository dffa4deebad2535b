#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The command on a large file, one thread against several, beside the system iconv and uconv.

  bench/command_parallel.py [--size MB] [--runs N] [--threads LIST] [--scratch DIR]
                            [--qeliconv PATH]

Writes a koi8-r and a UTF-8 input of --size MB (default 1024; Russian words, fixed seed)
into --scratch (default a new folder under /tmp, removed at the end), then converts
koi8-r -> utf-8 and utf-8 -> utf-16 file to file (-o) with qeliconv on one thread and on
each count of --threads (default 8 and the command's default), with iconv and with uconv, in
alternation, --runs times each (default 3), the output removed and the dirty pages written
back (sync) before each run; qeliconv also with its output to /dev/null (null). Prints the
median wall time, the ratio of one thread's time to each (speed-up), the ratio to the faster
peer, the peak resident size (/usr/bin/time -v) and the time it takes to write the output's
size from memory (2 MB a write, in this process: the floor for a file-to-file conversion),
also after a sync. Checks that
every output is iconv's (utf-16: after the mark). Prints the load average before and after.
Not part of the test suite."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WORKLOADS = [
    # name, input, qeliconv's from and to, iconv's, uconv's
    ('koi8-r-utf-8', 'koi8.txt', ('koi8-r', 'utf-8'), ('KOI8-R', 'UTF-8'), ('KOI8-R', 'UTF-8')),
    # The system's UTF-16 writes a mark and little-endian units, as ours does.
    ('utf-8-utf-16', 'utf8.txt', ('utf-8', 'utf-16'), ('UTF-8', 'UTF-16'), ('UTF-8', 'UTF-16LE')),
]


def make_inputs(scratch, size):
    rng = random.Random(28)
    letters = 'абвгдеёжзийклмнопрстуфхцчшщъыьэюя'
    words = [''.join(rng.choice(letters) for _ in range(rng.randint(2, 11))) for _ in range(5000)]
    lines = []
    for _ in range(40000):
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 14)))
        lines.append(line.capitalize() + '.')
    block = ('\n'.join(lines) + '\n')
    koi8_block = block.encode('koi8-r')
    utf8_block = block.encode('utf-8')
    for name, data in (('koi8.txt', koi8_block), ('utf8.txt', utf8_block)):
        path = os.path.join(scratch, name)
        with open(path, 'wb') as f:
            left = size
            while left > 0:
                part = data[:left]
                f.write(part)
                left -= len(part)


def timed(cmd, out):
    """Wall seconds and peak KiB of one run, output `out` removed first and the dirty pages
    of the runs before written back, so that no run pays for another's."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    start = time.monotonic()
    r = subprocess.run(['/usr/bin/time', '-v'] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f'failed ({r.returncode}): {" ".join(cmd)}\n{r.stderr}')
    peak = 0
    for line in r.stderr.splitlines():
        if 'Maximum resident set size' in line:
            peak = int(line.split(':')[1])
    return wall, peak


def write_only(path, size):
    """Writes `size` bytes to a new file `path` from memory, 2 MB a call (the floor)."""
    block = memoryview(bytearray(b'x' * (2 << 20)))
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        while size > 0:
            size -= os.write(fd, block[:min(size, len(block))])
    finally:
        os.close(fd)


def same_output(ours, theirs):
    with open(ours, 'rb') as a, open(theirs, 'rb') as b:
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--size', type=int, default=1024, help='input size in MB')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--threads', default='8,default')
    ap.add_argument('--scratch')
    ap.add_argument('--qeliconv', default=os.path.join(ROOT, 'build', 'bin', 'qeliconv'))
    a = ap.parse_args()
    scratch = a.scratch or tempfile.mkdtemp(prefix='qeliconv-bench-')
    os.makedirs(scratch, exist_ok=True)
    size = a.size << 20
    print(f'{os.cpu_count()} cores; load average before: {os.getloadavg()}', flush=True)
    try:
        make_inputs(scratch, size)
        out = os.path.join(scratch, 'out')
        for name, src, ours, sys_names, icu_names in WORKLOADS:
            inp = os.path.join(scratch, src)
            tools = {'qeliconv 1': [a.qeliconv, '--parallel=1', '-f', ours[0], '-t', ours[1],
                                    '-o', out, inp]}
            for t in a.threads.split(','):
                opt = [] if t == 'default' else [f'--parallel={t}']
                tools[f'qeliconv {t}'] = [a.qeliconv] + opt + ['-f', ours[0], '-t', ours[1],
                                                              '-o', out, inp]
            # The conversion alone, its output thrown away.
            for t in ['1'] + a.threads.split(','):
                opt = [] if t == 'default' else [f'--parallel={t}']
                tools[f'qeliconv {t} (null)'] = [a.qeliconv] + opt + ['-f', ours[0], '-t', ours[1],
                                                                     '-o', '/dev/null', inp]
            tools['iconv'] = ['iconv', '-f', sys_names[0], '-t', sys_names[1], '-o', out, inp]
            tools['uconv'] = ['uconv', '-f', icu_names[0], '-t', icu_names[1], '-o', out, inp]
            # The outputs agree with iconv's (uconv's UTF-16LE has no mark).
            subprocess.run(tools['iconv'], check=True)
            reference = out + '.iconv'
            os.replace(out, reference)
            checks = {}
            for tool in tools:
                if tool == 'uconv' or 'null' in tool:
                    continue
                subprocess.run(tools[tool], check=True)
                checks[tool] = same_output(out, reference)
            os.remove(reference)
            out_size = os.path.getsize(out)
            times = {t: [] for t in tools}
            peaks = {t: 0 for t in tools}
            floor = []
            for _ in range(a.runs):
                for tool, cmd in tools.items():
                    wall, peak = timed(cmd, out)
                    times[tool].append(wall)
                    peaks[tool] = max(peaks[tool], peak)
                os.remove(out)
                os.sync()
                start = time.monotonic()
                write_only(out, out_size)
                floor.append(time.monotonic() - start)
                os.remove(out)
            med = {t: statistics.median(v) for t, v in times.items()}
            one = med['qeliconv 1']
            peer = min(med['iconv'], med['uconv'])
            write_floor = statistics.median(floor)
            print(f'\n{name}: {a.size} MB in, {out_size >> 20} MB out; writing {out_size >> 20} MB '
                  f'from memory takes {write_floor:.2f} s')
            print(f'{"tool":<24}{"seconds":>8}{"speed-up":>10}{"/floor":>8}{"vs peer":>9}'
                  f'{"peak MB":>9}  check')
            for tool in tools:
                check = 'same' if checks.get(tool) else ('-' if tool not in checks else 'DIFFERS')
                print(f'{tool:<24}{med[tool]:>8.2f}{one / med[tool]:>10.2f}'
                      f'{med[tool] / write_floor:>8.2f}{peer / med[tool]:>9.2f}'
                      f'{peaks[tool] / 1024:>9.1f}  {check}', flush=True)
        print(f'\nmedian of {a.runs} runs each, in alternation; speed-up: one thread\'s time over '
              f'this one\'s; /floor: over the write; vs peer: the faster of iconv and uconv over '
              f'this one; load average after: {os.getloadavg()}')
    finally:
        if not a.scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
