#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real clients' test logs as result rows, and the side-by-side summary of run.sh.

  results.py libxml2 LOGDIR            rows from runtest.log, testapi.log, testchar.log
  results.py git LOGDIR SCRIPT...      rows from each git test script's TAP output
  results.py libarchive JUNIT.xml      rows from ctest's JUnit report
  results.py summary RESULTS           compares RESULTS/CLIENT-control.tsv with -qeliconv.tsv;
                                       exit 1 when they differ, 3 when no client was compared

A row is: test name, status, note. Statuses: pass, fail, skip (not run), skips (passed, but
the test reported skipped checks: libarchive), known (a known breakage: git's TODO). Two builds
agree on a test when status and note are the same.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

CLIENTS = ["libxml2", "git", "libarchive"]
STATUSES = ["pass", "fail", "skip", "skips", "known"]
STATUS_WORDS = {"pass": "passed", "fail": "failed", "skip": "skipped",
                "skips": "passed, reporting skips", "known": "known breakage"}


def clean(text):
    return re.sub(r"\s+", " ", text).strip()


def row(name, status, note=""):
    print(f"{clean(name)}\t{status}\t{clean(note)}")


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "backslashreplace")
    except FileNotFoundError:
        return None


# runtest's own fault lines, each written whole (the parser's messages from the thread tests
# come interleaved).
FAULT = re.compile(r"^(Thread \d+ handling \S+ failed|Result for \S+ failed in \S+"
                   r"|(Error|Validation) for \S+ failed|Failed to (parse|load|write to) \S+)$")


def libxml2_rows(folder):
    text = read_text(os.path.join(folder, "runtest.log"))
    if text is None or not re.search(r"^Total \d+ tests", text, re.M):
        row("runtest", "fail", "did not finish")
    else:
        suite, faults = None, []
        for line in text.splitlines():
            if line.startswith("## "):
                suite, faults = line[3:], []
            elif m := re.match(r"Ran (\d+) tests, (?:no errors|(\d+) errors, (\d+) leaks)", line):
                bad = m.group(2) is not None and (m.group(2) != "0" or m.group(3) != "0")
                note = f"{m.group(1)} tests" + (f", {m.group(2)} errors, {m.group(3)} leaks: "
                                                 + "; ".join(faults[:8]) if bad else "")
                row(f"runtest: {suite}", "fail" if bad else "pass", note)
            elif suite is not None and FAULT.match(line):
                faults.append(line)
    text = read_text(os.path.join(folder, "testapi.log"))
    m = text and re.search(r"^Total: (\d+) functions, (\d+) tests, (\d+) errors", text, re.M)
    if not m:
        row("testapi", "fail", "did not finish")
    else:
        for line in text.splitlines():
            if line.startswith("Testing "):
                row(f"testapi: {line.split(':')[0][8:]}", "pass", line)
            elif line.strip() and not line.startswith("Total:"):
                row(f"testapi: {line}", "fail")
        row("testapi", "pass" if m.group(3) == "0" else "fail", m.group(0))
    text = read_text(os.path.join(folder, "testchar.log"))
    for line in (text or "testchar: no log").splitlines():
        if line.strip():
            row(f"testchar: {line.split(':')[0]}", "pass" if line.endswith("done") else "fail",
                line)


TAP = re.compile(r"^(not ok|ok) (\d+)(?: - )?(.*?)(?: # (skip|SKIP|TODO)\b(.*))?$")


def git_rows(folder, scripts):
    for script in scripts:
        num = script.split("-")[0]
        text = read_text(os.path.join(folder, script + ".log")) or ""
        planned = None
        for line in text.splitlines():
            if m := re.match(r"^1\.\.(\d+)", line):
                planned = int(m.group(1))
                if planned == 0:  # the whole script skipped
                    row(f"{num} (whole script)", "skip", line.partition("#")[2])
            elif m := TAP.match(line):
                verdict, n, desc, directive, rest = m.groups()
                name = f"{num}.{n} {desc}" if desc else f"{num}.{n} {rest}"
                if directive and directive.lower() == "skip":
                    row(name, "skip", rest)
                elif directive == "TODO":
                    row(name, "known" if verdict == "not ok" else "pass", "TODO" + rest)
                else:
                    row(name, "pass" if verdict == "ok" else "fail")
        if planned is None:
            last = text.strip().splitlines()[-1:] or ["no output"]
            row(f"{num} (whole script)", "fail", "did not finish: " + last[0])


def libarchive_rows(junit):
    try:
        cases = ET.parse(junit).getroot().iter("testcase")
    except (OSError, ET.ParseError) as err:
        row("ctest", "fail", f"no report: {err}")
        return
    for case in cases:
        name = case.get("name")
        out = "".join(e.text or "" for e in case.iter("system-out"))
        status = case.get("status")
        failed = case.find("failure") is not None or status == "fail"
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            row(name, "skip", status or "")
            continue
        skips = sorted({re.sub(r"^.*?SKIPPING: ", "", line).strip()
                        for line in out.splitlines() if "SKIPPING:" in line})
        if failed:
            fails = [line for line in out.splitlines() if "Assertion failed" in line]
            row(name, "fail", "; ".join(fails[:3]))
        elif skips:
            row(name, "skips", "; ".join(skips))
        else:
            row(name, "pass")


def read_rows(path):
    rows = {}
    text = read_text(path)
    if text is None:
        return None
    for line in text.splitlines():
        if line:
            name, status, note = (line.split("\t") + ["", ""])[:3]
            rows[name] = (status, note)
    return rows


def is_probe(name):
    return name.startswith(("xmllint: ", "bsdtar: "))


def counts(rows, kind):
    found = {s: 0 for s in STATUSES}
    for name, (status, _) in rows.items():
        if name != "build" and is_probe(name) == (kind == "probes"):
            found[status] = found.get(status, 0) + 1
    return found


def summary(folder):
    differ = False
    compared = 0
    skipped = {}
    for line in (read_text(os.path.join(folder, "skipped")) or "").splitlines():
        name, _, reason = line.partition("\t")
        skipped[name] = reason
    print("\n==== Real clients: the C library's iconv (control) against qeliconv")
    for client in CLIENTS:
        control = read_rows(os.path.join(folder, f"{client}-control.tsv"))
        qel = read_rows(os.path.join(folder, f"{client}-qeliconv.tsv"))
        if control is None or qel is None:
            if client in skipped:
                print(f"\n{client}: skipped: {skipped[client]}")
            continue
        compared += 1
        for kind in ("own suite", "probes"):
            a, b = counts(control, kind), counts(qel, kind)
            if not any(a.values()) and not any(b.values()):
                continue
            print(f"\n{client + ' (' + kind + ')':<30}{'control':>10}{'qeliconv':>10}")
            for s in STATUSES:
                if a[s] or b[s]:
                    print(f"  {STATUS_WORDS[s]:<28}{a[s]:>10}{b[s]:>10}")
        names = list(control) + [n for n in qel if n not in control]
        diffs = [n for n in names if control.get(n) != qel.get(n)]
        if not diffs:
            print("\n  results agree")
            continue
        differ = True
        print(f"\n  {len(diffs)} tests differ:")
        for n in diffs:
            print(f"    {n}")
            for label, rows in (("control", control), ("qeliconv", qel)):
                status, note = rows.get(n, ("absent", ""))
                print(f"      {label:<9}{status}" + (f": {note}" if note else ""))
    speed = read_text(os.path.join(folder, "speed"))
    if speed:
        print("\ngit log --encoding=UTF-8 --format=%s over 5000 ISO-8859-1 commits (best of 5)")
        for line in speed.splitlines():
            what, _, value = line.partition("\t")
            print(f"  {what:<10}{value}" + (" s" if what != "output" else ""))
    print(f"\nlogs of every step: {os.path.join(os.path.dirname(os.path.abspath(folder)), 'logs')}")
    if not compared:
        print("\nno client could be compared")
        return 3
    print("\nqeliconv " + ("differs from the control" if differ else "agrees with the control"))
    return 1 if differ else 0


def main(argv):
    if len(argv) == 2 and argv[0] == "libxml2":
        libxml2_rows(argv[1])
    elif len(argv) >= 2 and argv[0] == "git":
        git_rows(argv[1], argv[2:])
    elif len(argv) == 2 and argv[0] == "libarchive":
        libarchive_rows(argv[1])
    elif len(argv) == 2 and argv[0] == "summary":
        sys.exit(summary(argv[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
