# SPDX-License-Identifier: MIT
"""The manifest of a bulk conversion: JSON lines, one record per file (see docs/bulk.md).

A run appends each file's record as its batch comes back, so that a run killed halfway has
recorded what it finished; the last record of a source counts. At the end of a run the file
is rewritten with one record per source, through a temporary file renamed over it."""

import json
import os


def read(path):
    """The records of the manifest at `path` by source, the last of each; {} when there is
    none. A last line cut short (a run killed while writing it) is left out."""
    records = {}
    try:
        f = open(path, encoding="utf-8")
    except FileNotFoundError:
        return records
    with f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        try:
            record = json.loads(line)
            source = record["source"]
        except (ValueError, KeyError, TypeError):
            if number >= len(lines) - 1:
                continue
            raise ValueError(f"{path}: line {number} is not a record of a manifest") from None
        records[source] = record
    return records


class Writer:
    """Appends records to the manifest at `path`, flushed as written. Non-ASCII is written
    escaped, so that a file name that is no UTF-8 (a surrogate escape) is kept exactly."""

    def __init__(self, path):
        folder = os.path.dirname(path)
        if folder:
            os.makedirs(folder, exist_ok=True)
        self.path = path
        self._file = open(path, "a", encoding="utf-8")
        # After a run killed in the middle of a line, the next record starts a line of its own.
        if self._file.tell() > 0:
            with open(path, "rb") as f:
                f.seek(-1, os.SEEK_END)
                if f.read(1) != b"\n":
                    self._file.write("\n")

    def write(self, records):
        for record in records:
            self._file.write(json.dumps(record) + "\n")
        self._file.flush()

    def close(self):
        self._file.close()


def rewrite(path, records):
    """Writes `records` (by source) as the whole manifest, replacing it at once."""
    temp = path + ".qeliconv-new"
    with open(temp, "w", encoding="utf-8") as f:
        for record in records.values():
            f.write(json.dumps(record) + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)
