#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Python's own codecs against qeliconv's, side by side in one run.

  PYTHONPATH=build/python python3 bench/python_codecs.py [--size MB] [--runs N] [--only NAME]

For cp1252, koi8-r, euc-jp and utf-7: generates a text whose encoded form is about SIZE MB
(the word-based text of bench/compare.py, fixed seed), then decodes those bytes and encodes
the str with Python's codec and with qeliconv's (`qeliconv-NAME`), in alternation, N times
each. Checks that both give the same str and the same bytes (for UTF-7, that each reads the
other's bytes back to the text, since UTF-7 lets a writer choose between forms). Prints the
median times and the ratio Python / qeliconv (above 1: qeliconv is faster). Not part of the
test suite."""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import text  # noqa: E402

import qeliconv  # noqa: E402,F401

# name: (Python's codec, qeliconv's, the kind of text)
WORKLOADS = {
    "cp1252": ("cp1252", "qeliconv-cp1252", "latin"),
    "koi8-r": ("koi8_r", "qeliconv-koi8-r", "cyrillic"),
    "euc-jp": ("euc_jp", "qeliconv-euc-jp", "japanese"),
    "utf-7": ("utf-7", "qeliconv-utf-7", "latin"),
}


def sample(kind, codec, size):
    s = text(kind, size)
    n = len(s.encode(codec))
    if n < size:
        s = text(kind, size * size // n + 4096)
    return s


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=float, default=20, help="MB of encoded text (20)")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--only", action="append", choices=sorted(WORKLOADS))
    args = ap.parse_args()
    size = int(args.size * 1e6)
    print(f"{'codec':8} {'bytes':>10}  {'decode py':>9} {'qel':>7} {'ratio':>6}"
          f"  {'encode py':>9} {'qel':>7} {'ratio':>6}")
    for name in args.only or WORKLOADS:
        py, qel, kind = WORKLOADS[name]
        s = sample(kind, py, size)
        b = s.encode(py)
        if name == "utf-7":
            ok = b.decode(qel) == s and s.encode(qel).decode(py) == s
        else:
            ok = b.decode(qel) == s and s.encode(qel) == b
        if not ok:
            sys.exit(f"{name}: qeliconv's and Python's results differ")
        times = {k: [] for k in ("dp", "dq", "ep", "eq")}
        for _ in range(args.runs):
            times["dp"].append(timed(lambda: b.decode(py)))
            times["dq"].append(timed(lambda: b.decode(qel)))
            times["ep"].append(timed(lambda: s.encode(py)))
            times["eq"].append(timed(lambda: s.encode(qel)))
        m = {k: statistics.median(v) for k, v in times.items()}
        print(f"{name:8} {len(b):>10}  {m['dp']:9.4f} {m['dq']:7.4f} {m['dp'] / m['dq']:6.2f}"
              f"  {m['ep']:9.4f} {m['eq']:7.4f} {m['ep'] / m['eq']:6.2f}", flush=True)


if __name__ == "__main__":
    main()
