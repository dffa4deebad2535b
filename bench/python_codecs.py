#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Python's own codecs against qeliconv's, side by side in one run.

  PYTHONPATH=build/python python3 bench/python_codecs.py [--size MB] [--runs N] [--only NAME]
  PYTHONPATH=build/python python3 bench/python_codecs.py --all [--size MB] [--runs N]

For cp1252, koi8-r, euc-jp and utf-7 (with --all: every module Python also has a codec of):
generates a text whose encoded form is about SIZE MB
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


# Multibyte schemes: the kind of text written in them; single-byte sets get a text made of
# their own letters.
SCRIPT = {
    "euc-jp": "japanese", "shift_jis": "jis0208", "cp932": "jis0208", "iso-2022-jp": "japanese-0208",
    "euc-jis-2004": "japanese", "euc-jisx0213": "japanese", "shift_jis_2004": "jis0208",
    "shift_jisx0213": "jis0208", "iso-2022-jp-2": "japanese-0208", "iso-2022-jp-3": "japanese-0208",
    "iso-2022-jp-2004": "japanese-0208", "euc-jp-ms": "japanese",
    "gb2312": "chinese", "gbk": "chinese", "gb18030": "chinese", "cp936": "chinese",
    "hz-gb-2312": "chinese", "iso-2022-cn": "chinese", "iso-2022-cn-ext": "chinese",
    "big5": "big5", "cp950": "big5", "big5-hkscs": "big5", "euc-tw": "big5",
    "euc-kr": "korean", "cp949": "korean", "johab": "korean", "iso-2022-kr": "korean",
    "utf-8": "mixed", "utf-16": "mixed", "utf-16le": "mixed", "utf-16be": "mixed",
    "utf-32": "mixed", "utf-32le": "mixed", "utf-32be": "mixed", "utf-7": "mixed",
}


def letters_of(codec):
    """The letters the single-byte codec has above ASCII, or None for a multibyte one."""
    try:
        chars = [bytes([b]).decode(codec, "strict") for b in range(0x80, 0x100)
                 if len(bytes([b]).decode(codec, "ignore")) == 1]
    except UnicodeDecodeError:
        return None
    if len("\u3042".encode(codec, "ignore")) > 1:
        return None
    return [c for c in chars if c.isalpha()]


def own_text(codec, size, seed=1989):
    """Prose-like words of the set's letters, a third of them ASCII, in lines."""
    import random
    rng = random.Random(seed)
    ascii_ok = "a".encode(codec, "ignore") == b"a".decode("ascii").encode(codec)
    upper = letters_of(codec) or []
    pool = (upper * 2 + (list("etaoinshrdlucmfw") if ascii_ok else [])) or list("etaoin")
    vocab = ["".join(rng.choice(pool) for _ in range(rng.randint(1, 9))) for _ in range(3000)]
    out, n = [], 0
    space = " " if " ".encode(codec, "ignore") else ""
    while n < size:
        s = space.join(rng.choice(vocab) for _ in range(rng.randint(5, 14))) + "\n"
        out.append(s)
        n += len(s)
    return "".join(out)


def all_workloads():
    """(name, Python's codec, qeliconv's codec, kind) for every module Python also has."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python",
                                    "tests"))
    from parity import MATCHES, python_codec  # noqa: E402
    for module, others in qeliconv.modules():
        py = python_codec(module, others) or (module if module in SCRIPT else None)
        if module in MATCHES:
            py = None
        try:
            py = py and codecs_lookup(py)
        except LookupError:
            py = None
        if not py:
            continue
        yield module, py, "qeliconv-" + module, SCRIPT.get(module, "own")


def codecs_lookup(name):
    import codecs
    info = codecs.lookup(name)
    if info.name.startswith("qeliconv"):
        raise LookupError(name)
    return info.name


def sample(kind, codec, size):
    if kind == "own":
        s = own_text(codec, size)
        return s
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
    ap.add_argument("--all", action="store_true",
                    help="every module Python also has a codec of, slowest ratio last")
    args = ap.parse_args()
    size = int(args.size * 1e6)
    print(f"{'codec':8} {'bytes':>10}  {'decode py':>9} {'qel':>7} {'ratio':>6}"
          f"  {'encode py':>9} {'qel':>7} {'ratio':>6}")
    if args.all:
        todo = list(all_workloads())
    else:
        todo = [(name, *WORKLOADS[name]) for name in args.only or WORKLOADS]
    worst = []
    for name, py, qel, kind in todo:
        try:
            s = sample(kind, py, size)
            b = s.encode(py)
        except (UnicodeError, ValueError):
            print(f"{name:8} no common text, skipped", flush=True)
            continue
        try:
            if name == "utf-7" or args.all:
                # a writer may choose between forms: each must read the other's bytes back
                ok = b.decode(qel) == s and s.encode(qel).decode(py) == s
            else:
                ok = b.decode(qel) == s and s.encode(qel) == b
        except UnicodeError:
            ok = False
        if not ok:
            print(f"{name:8} qeliconv's and Python's results differ, skipped", flush=True)
            continue
        times = {k: [] for k in ("dp", "dq", "ep", "eq")}
        for _ in range(args.runs):
            times["dp"].append(timed(lambda: b.decode(py)))
            times["dq"].append(timed(lambda: b.decode(qel)))
            times["ep"].append(timed(lambda: s.encode(py)))
            times["eq"].append(timed(lambda: s.encode(qel)))
        m = {k: statistics.median(v) for k, v in times.items()}
        worst.append((min(m["dp"] / m["dq"], m["ep"] / m["eq"]), name))
        print(f"{name:8} {len(b):>10}  {m['dp']:9.4f} {m['dq']:7.4f} {m['dp'] / m['dq']:6.2f}"
              f"  {m['ep']:9.4f} {m['eq']:7.4f} {m['ep'] / m['eq']:6.2f}", flush=True)
    if args.all and worst:
        print("below 1:", ", ".join(f"{n} {r:.2f}" for r, n in sorted(worst) if r < 1) or "none")


if __name__ == "__main__":
    main()
