# SPDX-License-Identifier: MIT
"""What the bulk-conversion tests share: a skip when Dask is missing, a small LocalCluster of
worker processes, fixture trees, and the qeliconv command as the oracle of every file."""

import os
import subprocess
import sys
import unittest

SKIP_STATUS = 77  # CTest's SKIP_RETURN_CODE for these tests

try:
    import distributed
except ImportError:
    distributed = None

COMMAND = os.path.join(os.environ.get("QELICONV_BUILD", ""), "bin", "qeliconv")


def skip(why):
    """Ends the test with status 77 and the reason, the reason also written where ctest's
    summary of skips reads it (QEL_SKIP_REPORTS, in GoogleTest's form: tests/skip_reasons.py)."""
    print(f"skipped: {why}")
    reports = os.environ.get("QEL_SKIP_REPORTS")
    if reports:
        from xml.sax.saxutils import quoteattr
        name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        os.makedirs(reports, exist_ok=True)
        with open(os.path.join(reports, f"python_{name}.xml"), "w") as f:
            f.write(f'<testsuites><testsuite><testcase classname="python" '
                    f'name={quoteattr(name)}><skipped message='
                    f'{quoteattr(name + chr(10) + why)}/></testcase></testsuite>'
                    "</testsuites>\n")
    sys.exit(SKIP_STATUS)


def main():
    """Runs the module's tests, or skips them (skip) when Dask is missing."""
    if distributed is None:
        skip("Dask's distributed is not installed (Debian: python3-distributed, which "
             "tools/setup.sh installs)")
    unittest.main(module="__main__")


def cluster(workers=2):
    """A LocalCluster of `workers` worker processes of one thread each, and its client."""
    import logging
    c = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                 dashboard_address=None, silence_logs=logging.CRITICAL)
    return c, distributed.Client(c)


def make_tree(root, files):
    """Writes `files` ({relative path: bytes}) below `root`."""
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def command(path, from_, to, *options, user=None):
    """What the qeliconv command writes for `path` and its messages: (status, bytes, str)."""
    r = subprocess.run([COMMAND, "-f", from_, "-t", to, *options, path], capture_output=True,
                       preexec_fn=user and (lambda: os.setuid(user)))
    return r.returncode, r.stdout, r.stderr.decode()


def leftovers(root):
    """Temporary files of runs left anywhere below `root`."""
    return [os.path.join(d, n) for d, _, names in os.walk(root) for n in names
            if ".qeliconv-tree-" in n]
