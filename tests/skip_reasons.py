#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Why tests were skipped, for the end of a ctest run.

CTest shows a skipped test as "(Skipped)" only; GoogleTest's reason is in the test's output,
which CTest prints with -V alone. Every gtest case writes its XML report into DIR
(gtest_discover_tests' XML_OUTPUT_DIR), and CTestCustom.cmake runs `clear DIR` before the
tests and `show DIR` after them: the reasons of this run's skips, one line each."""
import os
import shutil
import sys
import xml.etree.ElementTree as ET


def reasons(folder):
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if not f.endswith(".xml"):
                continue
            try:
                tree = ET.parse(os.path.join(root, f))
            except (ET.ParseError, OSError):
                continue  # a run cut off while writing: nothing to say about it
            for case in tree.iter("testcase"):
                skipped = case.find("skipped")
                if skipped is None:
                    continue
                # The message is "FILE:LINE\nreason"; the reason is what a reader wants.
                lines = skipped.get("message", "").split("\n")
                why = " ".join(l.strip() for l in lines[1:] if l.strip()) or "no reason given"
                yield f"{case.get('classname')}.{case.get('name')}", why


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("clear", "show"):
        sys.exit("usage: skip_reasons.py clear|show DIR")
    folder = sys.argv[2]
    if sys.argv[1] == "clear":
        shutil.rmtree(folder, ignore_errors=True)
        return
    found = sorted(reasons(folder))
    if found:
        print("Why they were skipped:")
        for name, why in found:
            print(f"\t{name}: {why}")


if __name__ == "__main__":
    main()
