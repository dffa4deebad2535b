# SPDX-License-Identifier: MIT
"""A worker killed in the middle of a file: the run still completes, every target is the
command's, and no partial target or temporary file remains."""

import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

import dask
import support
from distributed.diagnostics.plugin import WorkerPlugin
from qeliconv import tree


class KillInTheMiddle(WorkerPlugin):
    """Kills its worker's process (SIGKILL: nothing can clean up) once it holds the temporary
    file of the target `name` open with some of its output written, the first time any
    worker does (`marker` records that it happened)."""

    def __init__(self, name, marker, every_time=False):
        self.name, self.marker, self.every_time = name, marker, every_time

    def setup(self, worker):
        if self.every_time or not os.path.exists(self.marker):
            threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        while self.every_time or not os.path.exists(self.marker):
            for fd in os.listdir("/proc/self/fd"):
                try:
                    path = os.readlink(f"/proc/self/fd/{fd}")
                    written = os.fstat(int(fd)).st_size
                except OSError:
                    continue
                if self.name + ".qeliconv-tree-" in path and written > 0:
                    try:
                        os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                    except FileExistsError:
                        if not self.every_time:
                            return
                    os.kill(os.getpid(), signal.SIGKILL)
            time.sleep(0.0005)


class WorkerKilled(unittest.TestCase):
    def test_the_run_completes_and_nothing_partial_remains(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        src, dst = os.path.join(root, "src"), os.path.join(root, "dst")
        line = "Grüße aus Köln, ½ Maß. ".encode("iso-8859-1")
        files = {f"small/{i}.txt": line * (i + 1) for i in range(12)}
        files["big.txt"] = line * 1_000_000  # about 23 MB: converting it takes 0.1 s or more
        support.make_tree(src, files)
        marker = os.path.join(root, "killed")
        cluster, client = support.cluster(2)
        self.addCleanup(cluster.close)
        self.addCleanup(client.close)
        client.register_worker_plugin(KillInTheMiddle("big.txt", marker))
        summary = tree.convert_tree(src, dst, "iso-8859-1", "utf-16le", client=client,
                                    progress=False)
        self.assertTrue(os.path.exists(marker), "no worker was killed")
        self.assertEqual((summary.converted, summary.failed), (len(files), 0))
        for rel in files:
            _, out, _ = support.command(os.path.join(src, rel), "iso-8859-1", "utf-16le")
            with open(os.path.join(dst, rel), "rb") as f:
                self.assertEqual(f.read(), out, rel)
        self.assertEqual(support.leftovers(dst), [])

    def test_a_file_that_kills_every_worker_is_recorded_and_the_others_convert(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        src, dst = os.path.join(root, "src"), os.path.join(root, "dst")
        files = {f"{i}.txt": b"plain text\n" * 1000 for i in range(6)}
        files["poison.txt"] = b"x" * 64_000_000  # converting it takes 0.1 s or more
        support.make_tree(src, files)
        # The scheduler runs in this process: one death of a batch's worker is enough.
        with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
            cluster, client = support.cluster(2)
        self.addCleanup(cluster.close)
        self.addCleanup(client.close)
        client.register_worker_plugin(
            KillInTheMiddle("poison.txt", os.path.join(root, "killed"), every_time=True))
        summary = tree.convert_tree(src, dst, "utf-8", "cp037", client=client, progress=False)
        self.assertEqual((summary.converted, summary.failed), (len(files) - 1, 1))
        self.assertEqual(summary.failures[0]["error"]["kind"], "lost")
        self.assertEqual(sorted(os.listdir(dst)),
                         sorted({tree.MANIFEST_NAME, *files} - {"poison.txt"}))
        self.assertEqual(support.leftovers(dst), [])


if __name__ == "__main__":
    support.main()
