# SPDX-License-Identifier: MIT
"""One file converted as the command converts it (qeliconv._one_file over qeliconv._files,
what every worker of a bulk conversion runs), where the tree's tests cannot reach: an output
that fills up, a record's hash, a file of many buffers, the converter kept between files."""

import hashlib
import os
import subprocess
import tempfile
import unittest

from qeliconv import _files, _one_file

COMMAND = os.path.join(os.environ.get("QELICONV_BUILD", ""), "bin", "qeliconv")


@unittest.skipUnless(os.path.exists(COMMAND), "needs the command (QELICONV_BUILD)")
class OneFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_full_output_fails_with_the_commands_message(self):
        path = self.write("in.txt", "Grüße ".encode() * 100_000)
        with open("/dev/full", "wb") as full:
            err = subprocess.run([COMMAND, "-f", "utf-8", "-t", "cp037", path], stdout=full,
                                 stderr=subprocess.PIPE).stderr.decode()
        cd, flags, to = _one_file.Settings("utf-8", "cp037").open()
        with open(path, "rb") as src, open("/dev/full", "wb") as full:
            outcome, *_, position, errno = cd.convert(src.fileno(), full.fileno(), flags, None)
        self.assertEqual(outcome, _files.WRITE_FAILED)
        record = _one_file._stopped({}, outcome, path, to, 0, position, errno)
        self.assertEqual(record["error"]["message"] + "\n", err)
        self.assertEqual(record["error"]["kind"], "unwritable")

    def test_files_after_one_that_failed_convert_from_a_clean_state(self):
        # iso-2022-jp keeps a designation: the file after one cut inside a run of kanji must
        # start from ASCII again, as the command starts every input.
        settings = _one_file.Settings("utf-8", "iso-2022-jp")
        files = [("a.txt", "日本語".encode() + b"\xff"), ("b.txt", b"plain"),
                 ("c.txt", "かな abc 漢字 ".encode() * 30_000)]
        for name, data in files:
            source = self.write(name, data)
            target = os.path.join(self.dir.name, "out", name)
            record = _one_file.convert_file(source, target, settings, "t")
            command = subprocess.run([COMMAND, "-f", "utf-8", "-t", "iso-2022-jp", source],
                                     capture_output=True)
            if command.returncode:
                self.assertEqual(record["error"]["message"] + "\n", command.stderr.decode())
                self.assertFalse(os.path.exists(target))
                continue
            with open(target, "rb") as f:
                self.assertEqual(f.read(), command.stdout, name)
            self.assertEqual(record["hash"], "sha256:" + hashlib.sha256(data).hexdigest())
            self.assertEqual((record["bytes_in"], record["bytes_out"]),
                             (len(data), len(command.stdout)))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir.name, "out"))),
                         ["b.txt", "c.txt"])


if __name__ == "__main__":
    unittest.main()
