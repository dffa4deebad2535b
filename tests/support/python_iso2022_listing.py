#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a Python codec of an ISO 2022 scheme reads and writes, as lines for a test to compare:

  R ESCAPE CODE VALUES BYTES  the values of ESCAPE and the two-byte CODE, and the bytes the
                              codec writes for those values (a base and its mark: both)
  W VALUE BYTES               the bytes the codec writes for VALUE alone, for every value
                              U+0000..U+2FFFF but the surrogates
  A BEFORE VALUE BYTES        the bytes it writes for BEFORE then VALUE, for every VALUE it
                              writes alone and every BEFORE given (which puts a set in G0)

all in hex, '-' for an error; each text is encoded whole, so its bytes end as the codec ends a
text.

Usage: python_iso2022_listing.py CODEC BEFORE ESCAPE...  (BEFORE: the values before, in hex,
comma-separated, e.g. 2000B,3042; each ESCAPE in hex, e.g. 1b242851)
"""

import sys


def hex_values(text):
    return ",".join("%X" % ord(c) for c in text)


def written(text, codec):
    try:
        return text.encode(codec).hex() or "-"
    except UnicodeEncodeError:
        return "-"


def main():
    codec, escapes = sys.argv[1], [bytes.fromhex(e) for e in sys.argv[3:]]
    before = [chr(int(v, 16)) for v in sys.argv[2].split(",") if v]
    out = []
    for escape in escapes:
        for hi in range(0x21, 0x7F):
            for lo in range(0x21, 0x7F):
                try:
                    text = (escape + bytes([hi, lo])).decode(codec)
                except UnicodeDecodeError:
                    out.append(f"R {escape.hex()} {hi:02x}{lo:02x} - -")
                    continue
                out.append(f"R {escape.hex()} {hi:02x}{lo:02x} {hex_values(text)} "
                           f"{written(text, codec)}")
    for u in range(0x30000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        alone = written(chr(u), codec)
        out.append(f"W {u:X} {alone}")
        if alone != "-":
            for b in before:
                out.append(f"A {ord(b):X} {u:X} {written(b + chr(u), codec)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
