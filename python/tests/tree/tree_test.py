# SPDX-License-Identifier: MIT
"""The bulk conversion on a LocalCluster of worker processes: every target and every message
equal to the qeliconv command's for the same file and options, the manifest, resuming, and
the command line (run as another user where the tests run as root, so that permissions
count)."""

import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import support
from qeliconv import tree

TEXT = "Grüße aus Köln, ½ Maß für 5 ¥. ".encode() * 200
GOOD = {
    "plain.txt": TEXT,
    "deep/a/b/c.txt": "Straße\n".encode() * 3,
    "empty.txt": b"",
    "big/one.txt": TEXT * 40,
}
BAD = {
    "bad/invalid.txt": b"abc\xff def",        # invalid input
    "bad/unrepresentable.txt": "5 €\n".encode(),  # cp273 has no euro sign
    "bad/incomplete.txt": b"abc\xc3",         # cut in the middle of a character
}


class TreeOnCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster, cls.client = support.cluster(2)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root, True)
        self.src = os.path.join(self.root, "src")
        self.dst = os.path.join(self.root, "dst")
        support.make_tree(self.src, {**GOOD, **BAD})
        os.symlink("nowhere", os.path.join(self.src, "dangling"))

    def run_tree(self, *args, **kw):
        kw.setdefault("client", self.client)
        return tree.convert_tree(self.src, self.dst, *args, progress=False, **kw)

    def records(self):
        with open(os.path.join(self.dst, tree.MANIFEST_NAME), encoding="utf-8") as f:
            return {r["source"]: r for r in map(json.loads, f)}

    def assert_like_command(self, records, from_, to, *options):
        """Each record's target and failure are the command's for its source."""
        for source, r in records.items():
            status, out, err = support.command(source, from_, to, *options)
            if r["status"] == "converted":
                with open(r["target"], "rb") as f:
                    self.assertEqual(f.read(), out, source)
                self.assertEqual((r["bytes_in"], r["bytes_out"]),
                                 (os.path.getsize(source), len(out)))
            else:
                self.assertNotEqual(status, 0, source)
                self.assertIn(r["error"]["message"] + "\n", err, source)
                self.assertFalse(os.path.exists(r["target"]), source)

    def test_files_and_failures_as_the_command_has_them(self):
        summary = self.run_tree("utf-8", "cp273")
        records = self.records()
        self.assertEqual(len(records), len(GOOD) + len(BAD) + 1)
        self.assert_like_command(records, "utf-8", "cp273")
        kinds = {os.path.relpath(s, self.src): r["error"] and r["error"]["kind"]
                 for s, r in records.items()}
        self.assertEqual(kinds, {**dict.fromkeys(GOOD), "bad/invalid.txt": "invalid",
                                 "bad/unrepresentable.txt": "unrepresentable",
                                 "bad/incomplete.txt": "incomplete", "dangling": "unreadable"})
        positions = {os.path.relpath(s, self.src): r["error"]["position"]
                     for s, r in records.items() if r["error"]}
        self.assertEqual(positions, {"bad/invalid.txt": 3, "bad/unrepresentable.txt": 2,
                                     "bad/incomplete.txt": 3, "dangling": None})
        self.assertEqual((summary.files, summary.converted, summary.failed),
                         (len(records), len(GOOD), len(BAD) + 1))
        self.assertFalse(summary.ok)
        self.assertEqual(support.leftovers(self.dst), [])

    def test_options_as_the_command_has_them(self):
        cases = [
            ("utf-8", "cp273", ["-c"], {"dropped": 2}),
            ("utf-8", "cp273", ["--replace=<?>"], {"replaced": 2}),
            ("utf-8", "cp273//TRANSLIT", [], {}),
            ("utf-8", "iso-8859-1", ["--unicode-subst=<U+%04X>", "--byte-subst=\\x%02X"], {}),
            ("utf-8", "cp037", ["--ebcdic-nl", "--add-signature"], {}),
            ("utf-8", "utf-16le", ["-c", "--add-signature"], {}),
        ]
        names = {"--replace": "replace", "--unicode-subst": "unicode_subst",
                 "--byte-subst": "byte_subst"}
        for from_, to, options, counts in cases:
            with self.subTest(to=to, options=options):
                kw = {}
                for o in options:
                    flag, _, value = o.partition("=")
                    if flag == "-c":
                        kw["skip"] = True
                    elif flag in names:
                        kw[names[flag]] = value
                    else:
                        kw[flag[2:].replace("-", "_")] = True
                shutil.rmtree(self.dst, True)
                os.unlink(os.path.join(self.src, "bad/incomplete.txt"))
                self.run_tree(from_, to, **kw)
                records = self.records()
                self.assert_like_command(records, from_, to, *options)
                mixed = records[os.path.join(self.src, "bad/invalid.txt")]
                for key, n in counts.items():
                    total = sum(r[key] for r in records.values())
                    self.assertEqual(total, n, key)
                self.assertEqual(mixed["options"], options)
                support.make_tree(self.src, {"bad/incomplete.txt": BAD["bad/incomplete.txt"]})

    def test_options_the_command_refuses(self):
        cases = [("utf-8", "no-such-set", {}), ("utf-8", "cp273//NOPE", {}),
                 ("utf-8", "cp273", {"replace": "€"}),
                 ("utf-8", "cp273", {"unicode_subst": "%s"})]
        flags = {"replace": "--replace=", "unicode_subst": "--unicode-subst="}
        for from_, to, kw in cases:
            with self.subTest(to=to, options=kw):
                options = [flags[k] + v for k, v in kw.items()]
                _, _, err = support.command(os.path.join(self.src, "plain.txt"), from_, to,
                                            *options)
                with self.assertRaises(tree.SettingsError) as e:
                    self.run_tree(from_, to, **kw)
                self.assertEqual(str(e.exception) + "\n", err)
                self.assertFalse(os.path.exists(self.dst))

    def test_a_rerun_converts_only_what_is_not_converted_or_changed(self):
        first = self.run_tree("utf-8", "cp273")
        self.assertEqual(first.converted, len(GOOD))
        manifest = os.path.join(self.dst, tree.MANIFEST_NAME)
        # An interrupted run: the manifest holds the records of two files, the second cut
        # short in the middle of its line, and one target is a leftover of a killed worker.
        with open(manifest, encoding="utf-8") as f:
            lines = f.readlines()
        plain = os.path.join(self.src, "plain.txt")
        keep = [line for line in lines if json.loads(line)["source"] == plain]
        cut = [line for line in lines if json.loads(line)["status"] == "converted"
               and json.loads(line)["source"] != plain][0]
        with open(manifest, "w", encoding="utf-8") as f:
            f.writelines(keep + [cut[:len(cut) // 2]])
        again = self.run_tree("utf-8", "cp273")
        self.assertEqual((again.skipped, again.converted), (1, len(GOOD) - 1))

        # Unchanged files are left alone; a file whose content changed at the same size and
        # modification time, one only touched, and one whose target is gone are converted.
        third = self.run_tree("utf-8", "cp273")
        self.assertEqual((third.skipped, third.converted), (len(GOOD), 0))
        c = os.path.join(self.src, "deep/a/b/c.txt")
        st = os.stat(c)
        with open(c, "r+b") as f:
            f.write(b"X")
        os.utime(c, ns=(st.st_atime_ns, st.st_mtime_ns))
        os.utime(os.path.join(self.src, "empty.txt"))
        os.unlink(os.path.join(self.dst, "big/one.txt"))
        before = self.records()
        fourth = self.run_tree("utf-8", "cp273")
        self.assertEqual((fourth.skipped, fourth.converted), (1, 3))
        after = self.records()
        self.assertEqual(after[plain], before[plain])
        self.assert_like_command(after, "utf-8", "cp273")
        # Other settings convert everything again; the failures are tried on every run.
        fifth = self.run_tree("utf-8", "cp273", skip=True)
        self.assertEqual((fifth.skipped, fifth.converted), (0, len(GOOD) + len(BAD)))
        self.assertEqual(len(self.records()), len(GOOD) + len(BAD) + 1)

    def test_the_command_line_on_a_running_cluster(self):
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
        r = subprocess.run([sys.executable, "-m", "qeliconv", "tree", self.src, self.dst,
                            "-f", "utf-8", "-t", "cp273", "--scheduler",
                            self.cluster.scheduler_address, "--files-from", "-", "-s"],
                           input=b"plain.txt\nbad/invalid.txt\n", capture_output=True, env=env)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        # -s: the summary alone.
        self.assertTrue(err.startswith("qeliconv: 2 files: 1 converted, 1 failed;"), err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(len(self.records()), 2)

    def test_a_list_of_paths(self):
        summary = self.run_tree("utf-8", "cp273", paths=["plain.txt", "deep/a/b/c.txt"])
        self.assertEqual((summary.files, summary.converted), (2, 2))
        self.assertEqual(sorted(os.listdir(self.dst)), [tree.MANIFEST_NAME, "deep", "plain.txt"])
        with self.assertRaises(ValueError):
            self.run_tree("utf-8", "cp273", paths=["../elsewhere.txt"])
        with self.assertRaises(ValueError):
            tree.convert_tree(self.src, self.src, client=self.client)

    def test_a_target_folder_inside_the_source_is_left_out_of_the_walk(self):
        inside = os.path.join(self.src, "converted")
        for _ in range(2):
            summary = tree.convert_tree(self.src, inside, "utf-8", "cp273", client=self.client,
                                        progress=False)
            self.assertEqual(summary.files, len(GOOD) + len(BAD) + 1)


@unittest.skipUnless(os.path.exists("/proc/self/fd"), "needs Linux")
class CommandLine(unittest.TestCase):
    """python3 -m qeliconv tree, with an unreadable file and a read-only target folder. As
    root, whom permissions do not stop, it runs as the user nobody."""

    def test_permissions_status_messages_and_summary(self):
        user = pwd.getpwnam("nobody").pw_uid if os.getuid() == 0 else None
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        os.chmod(root, 0o755)
        src, dst = os.path.join(root, "src"), os.path.join(root, "dst")
        support.make_tree(src, {"ok.txt": TEXT, "secret.txt": TEXT, "ro/x.txt": TEXT,
                                **BAD})
        os.makedirs(os.path.join(dst, "ro"))
        if user is not None:
            for d, dirs, files in os.walk(root):
                for n in [d, *(os.path.join(d, x) for x in dirs + files)]:
                    os.chown(n, user, -1)
        os.chmod(os.path.join(src, "secret.txt"), 0)
        os.chmod(os.path.join(dst, "ro"), 0o555)
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
        r = subprocess.run([sys.executable, "-m", "qeliconv", "tree", src, dst, "-f", "utf-8",
                            "-t", "cp273", "--workers", "2"], capture_output=True, env=env,
                           cwd=root, preexec_fn=user and (lambda: os.setuid(user)))
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        expected = [support.command(os.path.join(src, f), "utf-8", "cp273", user=user)[2]
                    for f in ("secret.txt", *BAD)]
        _, _, ro = support.command(os.path.join(src, "ro/x.txt"), "utf-8", "cp273",
                                   "-o", os.path.join(dst, "ro/x.txt"), user=user)
        for message in expected + [ro]:
            self.assertIn(message, err)
        self.assertIn("qeliconv: 6 files: 1 converted, 5 failed;", err)
        self.assertNotIn("\r", err)  # no progress line where standard error is no terminal
        with open(os.path.join(dst, tree.MANIFEST_NAME), encoding="utf-8") as f:
            kinds = {os.path.relpath(r["source"], src): r["error"] and r["error"]["kind"]
                     for r in map(json.loads, f)}
        self.assertEqual(kinds["secret.txt"], "unreadable")
        self.assertEqual(kinds["ro/x.txt"], "unwritable")
        self.assertEqual(os.listdir(os.path.join(dst, "ro")), [])

    def test_a_run_killed_halfway_is_resumed(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        src, dst = os.path.join(root, "src"), os.path.join(root, "dst")
        files = {f"{i % 4}/{i}.txt": TEXT * 300 for i in range(48)}  # about 1 MB each
        support.make_tree(src, files)
        manifest = os.path.join(dst, tree.MANIFEST_NAME)
        line = [sys.executable, "-m", "qeliconv", "tree", src, dst, "-f", "utf-8", "-t",
                "cp273", "--workers", "1"]
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
        run = subprocess.Popen(line, env=env, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        try:
            while run.poll() is None and _lines(manifest) < 8:
                time.sleep(0.01)
        finally:
            os.killpg(run.pid, signal.SIGKILL)  # the run and its workers, at once
            run.wait()
        done = _lines(manifest)
        self.assertGreaterEqual(done, 8)
        self.assertLess(done, len(files), "the run ended before it was killed")
        again = subprocess.run(line, env=env, capture_output=True)
        err = again.stderr.decode()
        self.assertEqual(again.returncode, 0, err)
        self.assertIn(f"{len(files)} files: {len(files) - done} converted, {done} unchanged",
                      err)
        for rel in files:
            _, out, _ = support.command(os.path.join(src, rel), "utf-8", "cp273")
            with open(os.path.join(dst, rel), "rb") as f:
                self.assertEqual(f.read(), out, rel)
        self.assertEqual(support.leftovers(dst), [])

    def test_usage_errors(self):
        for args in (["tree"], ["tree", "a", "b", "--workers", "0"], ["frobnicate"]):
            r = subprocess.run([sys.executable, "-m", "qeliconv", *args], capture_output=True,
                               env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
            self.assertEqual(r.returncode, 64, args)


def _lines(path):
    """The complete records in the manifest at `path`."""
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


if __name__ == "__main__":
    support.main()
