#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The bulk conversion (python3 -m qeliconv tree) on LocalClusters of 1 to N worker
processes against one process converting the same files without Dask.

  PYTHONPATH=build/python /usr/bin/python3 bench/tree_bench.py [--files N] [--kb K]
        [--workers LIST] [--tiny N] [--scratch DIR]

Writes --files files (default 2000) of about --kb KB (default 1024) into four subtrees, one
per source set (iso-8859-1, cp1252 and koi8-r to utf-8, utf-8 to cp037; words of the set's
script, a fixed seed), then converts the four trees one after the other: once in this
process through the workers' own function (qeliconv._one_file.convert_batch: no scheduling,
no manifest), and once on a LocalCluster of each count of --workers (default 1,2,4,8 and
the cores), the cluster started before the clock. Prints the wall time, MB/s, the speed-up
over one worker and its ratio to the worker count, and beside each count what a plain
multiprocessing.Pool of as many processes gives on the same files (the machine's ceiling at
the time, without Dask). Then --tiny files (default 2000) of 100
bytes on one worker against this process: the difference per file is what scheduling, the
manifest, the walk and the sweep cost a file. Prints the load average before and after:
the figures mean little on a busy machine. Not part of the test suite."""
import argparse
import logging
import os
import random
import shutil
import sys
import tempfile
import time

import distributed
from qeliconv import _one_file, tree

SETS = [("latin1", "iso-8859-1", "utf-8", "Grüße aus Köln, Ærø og Åland; für 5 ½ Maß"),
        ("cp1252", "cp1252", "utf-8", "Œuvre “quoted” — naïve café € 20 ‰"),
        ("koi8r", "koi8-r", "utf-8", "Съешь же ещё этих мягких французских булок"),
        ("ebcdic", "utf-8", "cp037", "Hello, mainframe world: Éire, façade, señor")]


def make_tree(root, files, kb):
    rng = random.Random(31)
    for name, from_, _, sample in SETS:
        words = sample.split()
        block = " ".join(rng.choice(words) for _ in range(kb * 300)).encode(
            "latin-1" if from_ == "iso-8859-1" else from_)
        block = block[:block.rfind(b" ", 0, kb * 1024) + 1]
        for i in range(files // len(SETS)):
            path = os.path.join(root, name, f"{i % 20:02d}", f"{i}.txt")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            k = block.find(b" ", rng.randrange(len(block))) + 1  # never inside a character
            data = block[k:] + block[:k]
            with open(path, "wb") as f:
                f.write(data)


def in_process(src, dst):
    started = time.monotonic()
    for name, from_, to, _ in SETS:
        settings = _one_file.Settings(from_, to)
        files, _, _ = tree.walk(os.path.join(src, name))
        batch = [(p, os.path.join(dst, os.path.relpath(p, src)), None) for p, _ in files]
        records = _one_file.convert_batch(batch, settings, "bench")
        assert all(r["status"] == "converted" for r in records), records[:1]
    return time.monotonic() - started


def _pool_job(args):
    batch, from_, to = args
    return _one_file.convert_batch(batch, _one_file.Settings(from_, to), "bench")


def on_pool(src, dst, workers):
    """The same files on a plain multiprocessing.Pool, in one go: what the machine gives N
    processes without Dask, runs or manifest."""
    import multiprocessing
    jobs = []
    for name, from_, to, _ in SETS:
        files, _, _ = tree.walk(os.path.join(src, name))
        b = [(p, os.path.join(dst, os.path.relpath(p, src)), None) for p, _ in files]
        jobs += [(b[i:i + 4], from_, to) for i in range(0, len(b), 4)]
    with multiprocessing.get_context("spawn").Pool(workers) as pool:
        pool.map(abs, range(workers))  # started before the clock
        started = time.monotonic()
        pool.map(_pool_job, jobs, chunksize=1)
        return time.monotonic() - started


def on_cluster(src, dst, workers):
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None,
                                  silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster) as client:
        client.wait_for_workers(workers)
        started = time.monotonic()
        for name, from_, to, _ in SETS:
            s = tree.convert_tree(os.path.join(src, name), os.path.join(dst, name), from_, to,
                                  client=client, progress=False,
                                  manifest=os.path.join(dst, name + ".jsonl"))
            assert s.failed == 0, s.failures[:1]
        return time.monotonic() - started


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--kb", type=int, default=1024)
    cores = len(os.sched_getaffinity(0))
    ap.add_argument("--workers", default=f"1,2,4,8,{cores}")
    ap.add_argument("--tiny", type=int, default=2000)
    ap.add_argument("--scratch")
    a = ap.parse_args()
    scratch = tempfile.mkdtemp(dir=a.scratch)
    try:
        print(f"load average before: {os.getloadavg()}", flush=True)
        src, dst = os.path.join(scratch, "src"), os.path.join(scratch, "dst")
        make_tree(src, a.files, a.kb)
        size = sum(os.path.getsize(os.path.join(d, f))
                   for d, _, fs in os.walk(src) for f in fs) / 1e6
        print(f"{a.files} files, {size:.0f} MB, {len(SETS)} set pairs")
        t = in_process(src, dst)
        print(f"{'one process, no Dask':24} {t:7.2f} s {size / t:8.0f} MB/s", flush=True)
        shutil.rmtree(dst)
        one = None
        for n in map(int, a.workers.split(",")):
            t = on_cluster(src, dst, n)
            one = one or t
            print(f"{f'LocalCluster, {n} worker' + ('s' if n > 1 else ''):24} {t:7.2f} s "
                  f"{size / t:8.0f} MB/s  speed-up {one / t:5.2f} = {one / t / n:.2f} x N",
                  flush=True)
            shutil.rmtree(dst)
            t = on_pool(src, dst, n)
            print(f"{f'  plain Pool of {n}':24} {t:7.2f} s {size / t:8.0f} MB/s", flush=True)
            shutil.rmtree(dst)
        shutil.rmtree(src)
        tiny = os.path.join(scratch, "tiny")
        for i in range(a.tiny):
            p = os.path.join(tiny, "latin1", f"{i % 20:02d}", f"{i}.txt")
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(b"tiny file " * 10)
        base = in_process(tiny, dst)
        shutil.rmtree(dst)
        SETS[1:] = []
        t = on_cluster(tiny, dst, 1)
        print(f"{a.tiny} files of 100 bytes: one process {base * 1e3 / a.tiny:.3f} ms a file, "
              f"one worker {t * 1e3 / a.tiny:.3f} ms: overhead {(t - base) * 1e3 / a.tiny:.3f} "
              "ms a file")
        print(f"load average after: {os.getloadavg()}")
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    sys.exit(main())
