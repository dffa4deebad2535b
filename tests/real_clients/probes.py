#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Small probes of the real clients' conversions, beyond their own suites, and run.sh helpers.

  probes.py xmllint XMLLINT DIR   documents declaring an encoding, read by xmllint --encode UTF-8
  probes.py bsdtar BSDTAR DIR     zip entries named in a set, listed by bsdtar hdrcharset=SET
  probes.py fast-import N         a git fast-import stream of N commits in ISO-8859-1
  probes.py time N COMMAND...     the best wall time of N runs, in seconds

The probes print result rows: name, pass|fail, note. Each document or archive is written with
Python's codec, so a row passes when the client reads back the text Python wrote.
"""
import os
import struct
import subprocess
import sys
import time

JA = "日本語のテキスト"
ZH = "中文字符"
KO = "한국어 텍스트"
RU = "Привет, мир"
# (label the client is given, Python codec that writes it, text)
XML_CASES = [
    ("UTF-8", "utf-8", "café " + JA),
    ("UTF-16", "utf-16", "café " + JA),
    ("UTF-16LE", "utf-16-le", "café " + JA),
    ("UTF-16BE", "utf-16-be", "café " + JA),
    ("UCS-2", "utf-16-le", "café " + JA),  # unmarked, in this machine's order
    ("US-ASCII", "ascii", "plain text"),
    ("ISO-8859-1", "latin-1", "café naïve"),
    ("ISO-8859-2", "iso8859-2", "Łódź žluťoučký"),
    ("ISO-8859-7", "iso8859-7", "Ελληνικά"),
    ("ISO-8859-15", "iso8859-15", "€ œuvre"),
    ("windows-1252", "cp1252", "€ “quoted”"),
    ("windows-1251", "cp1251", RU),
    ("KOI8-R", "koi8-r", RU),
    ("CP866", "cp866", RU),
    ("TIS-620", "tis-620", "ภาษาไทย"),
    ("EUC-JP", "euc_jp", JA),
    ("eucJP", "euc_jp", JA),
    ("Shift_JIS", "shift_jis", JA),
    ("SHIFT-JIS", "shift_jis", JA),
    ("SJIS", "shift_jis", JA),
    ("CP932", "cp932", JA + "①"),
    ("ISO-2022-JP", "iso2022_jp", JA),
    ("EUC-KR", "euc_kr", KO),
    ("GB2312", "gb2312", ZH),
    ("GBK", "gbk", ZH),
    ("GB18030", "gb18030", ZH + "\U00020000"),
    ("BIG5", "big5", ZH),
    ("BIG5-HKSCS", "big5hkscs", ZH),
]
# (hdrcharset, Python codec, entry name)
ZIP_CASES = [
    ("CP932", "cp932", JA + "①.txt"),
    ("SJIS", "shift_jis", JA + ".txt"),
    ("Shift_JIS", "shift_jis", JA + ".txt"),
    ("eucJP", "euc_jp", JA + ".txt"),
    ("EUC-JP", "euc_jp", JA + ".txt"),
    ("CP1251", "cp1251", RU + ".txt"),
    ("KOI8-R", "koi8-r", RU + ".txt"),
    ("CP866", "cp866", RU + ".txt"),
    ("ISO-8859-1", "latin-1", "café.txt"),
    ("CP437", "cp437", "café.txt"),
    ("CP850", "cp850", "café.txt"),
    ("BIG5", "big5", ZH + ".txt"),
    ("GBK", "gbk", ZH + ".txt"),
    ("EUC-KR", "euc_kr", KO + ".txt"),
    ("UTF-8", "utf-8", JA + ".txt"),
]


def first_line(data):
    text = data.decode("utf-8", "backslashreplace").strip()
    return text.splitlines()[0][:160] if text else ""


def row(name, ok, note=""):
    print(f"{name}\t{'pass' if ok else 'fail'}\t{note}")


def probe_xmllint(xmllint, folder):
    os.makedirs(folder, exist_ok=True)
    for label, codec, text in XML_CASES:
        doc = f'<?xml version="1.0" encoding="{label}"?>\n<doc>{text}</doc>\n'
        fname = f"doc-{label}.xml"
        with open(os.path.join(folder, fname), "wb") as f:
            f.write(doc.encode(codec))
        run = subprocess.run([xmllint, "--encode", "UTF-8", fname], cwd=folder,
                             capture_output=True, timeout=60)
        want = f"<doc>{text}</doc>".encode()
        if run.returncode == 0 and want in run.stdout:
            row(f"xmllint: {label}", True)
        elif run.returncode != 0:
            row(f"xmllint: {label}", False, f"exit {run.returncode}: {first_line(run.stderr)}")
        else:
            got = run.stdout.split(b"<doc>")[-1][:60]
            row(f"xmllint: {label}", False, "read as " + got.decode("utf-8", "backslashreplace"))


def zip_one(name):
    """A stored zip holding one empty entry whose name is the raw bytes given (no UTF-8 flag)."""
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, 0, 0, 0,
                          len(name), 0, 0, 0, 0, 0, 0)
    cd_offset = len(local) + len(name)
    cd_size = len(central) + len(name)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, cd_size, cd_offset, 0)
    return local + name + central + name + end


def probe_bsdtar(bsdtar, folder):
    os.makedirs(folder, exist_ok=True)
    for charset, codec, name in ZIP_CASES:
        fname = f"names-{charset}.zip"
        with open(os.path.join(folder, fname), "wb") as f:
            f.write(zip_one(name.encode(codec)))
        run = subprocess.run([bsdtar, "-tf", fname, "--options", f"hdrcharset={charset}"],
                             cwd=folder, capture_output=True, timeout=60)
        got = run.stdout.decode("utf-8", "backslashreplace").strip()
        label = f"bsdtar: zip hdrcharset={charset}"
        if run.returncode == 0 and got == name:
            row(label, True)
        elif run.returncode != 0:
            row(label, False, f"exit {run.returncode}: {first_line(run.stderr)}")
        else:
            row(label, False, "listed as " + got[:60])


def fast_import(count):
    out = sys.stdout.buffer
    for i in range(1, count + 1):
        msg = f"Café numéro {i}: déjà vu à la crème brûlée\n".encode("latin-1")
        out.write(b"commit refs/heads/main\nmark :%d\n" % i)
        out.write(b"committer A U Thor <author@example.com> %d +0000\n" % (1700000000 + i))
        out.write(b"encoding ISO-8859-1\ndata %d\n" % len(msg) + msg)
        if i > 1:
            out.write(b"from :%d\n" % (i - 1))
        out.write(b"\n")


def best_time(runs, command):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        spent = time.perf_counter() - start
        best = spent if best is None else min(best, spent)
    print(f"{best:.3f}")


def main(argv):
    if len(argv) >= 3 and argv[0] == "xmllint":
        probe_xmllint(argv[1], argv[2])
    elif len(argv) >= 3 and argv[0] == "bsdtar":
        probe_bsdtar(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == "fast-import":
        fast_import(int(argv[1]))
    elif len(argv) >= 3 and argv[0] == "time":
        best_time(int(argv[1]), argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
