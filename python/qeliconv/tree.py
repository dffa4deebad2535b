# SPDX-License-Identifier: MIT
"""Bulk conversion: every file of a tree (or a list of its paths) converted into a mirrored
tree on a Dask cluster, each file as the qeliconv command converts it, with a manifest that
records each file and lets an interrupted run resume (docs/bulk.md)::

    summary = qeliconv.tree.convert_tree("extracts", "utf8", "cp037", "utf-8")
    summary.failed          # 0 when every file converted

The cluster is an embedded LocalCluster of one worker process per core, unless `client` or
`scheduler` (an address such as "tcp://10.0.0.5:8786") names another; the files must then
be seen by the workers at the same paths (a shared file system)."""

import dataclasses
import math
import os
import secrets
import sys
import time

from . import manifest as _manifest
from ._one_file import Settings, SettingsError, convert_batch, sweep

__all__ = ["convert_tree", "Summary", "Settings", "SettingsError", "MANIFEST_NAME"]

#: The manifest's name in the target folder, unless another is given.
MANIFEST_NAME = ".qeliconv-manifest.jsonl"


@dataclasses.dataclass
class Summary:
    """What a run did. `failures` are the records of the files that failed."""

    files: int = 0
    converted: int = 0
    skipped: int = 0      # unchanged since a run that converted them
    failed: int = 0
    ignored: int = 0      # entries that are no regular file (FIFOs, sockets, devices)
    bytes_in: int = 0
    bytes_out: int = 0
    dropped: int = 0
    replaced: int = 0
    seconds: float = 0.0
    manifest: str = ""
    failures: list = dataclasses.field(default_factory=list)

    @property
    def ok(self):
        return self.failed == 0

    def __str__(self):
        parts = [f"{self.converted} converted"]
        if self.skipped:
            parts.append(f"{self.skipped} unchanged")
        parts.append(f"{self.failed} failed")
        if self.ignored:
            parts.append(f"{self.ignored} not regular files left out")
        line = (f"qeliconv: {self.files} file{'' if self.files == 1 else 's'}: "
                f"{', '.join(parts)}; {_size(self.bytes_in)} in, {_size(self.bytes_out)} out")
        if self.dropped or self.replaced:
            line += f"; {self.dropped} characters dropped, {self.replaced} replaced"
        return line + f"; {self.seconds:.1f} s; manifest {self.manifest}"


def _size(n):
    for unit in ("bytes", "KB", "MB", "GB", "TB"):
        if n < 1000 or unit == "TB":
            return f"{n} {unit}" if unit == "bytes" else f"{n:.1f} {unit}"
        n /= 1000


def _within(path, root):
    return path == root or path.startswith(root.rstrip(os.sep) + os.sep)


def walk(root, skip=()):
    """The regular files below `root` (and symbolic links that are no folder), in name order,
    as (path, size); the folders that could not be listed as (folder, errno); and how many
    entries were left out for being no regular file. Folders named in `skip` and their
    contents are left out; links to folders are not followed."""
    files, unlisted, ignored = [], [], 0
    stack = [root]
    while stack:
        folder = stack.pop()
        try:
            with os.scandir(folder) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as e:
            unlisted.append((folder, e.errno))
            continue
        subfolders = []
        for e in entries:
            path = e.path
            if path in skip:
                continue
            try:
                if e.is_dir(follow_symlinks=False):
                    subfolders.append(path)
                elif e.is_symlink():
                    # A link to a file converts what it points to; a broken one is reported.
                    if not os.path.isdir(path):
                        files.append((path, _size_of(path)))
                elif e.is_file(follow_symlinks=False):
                    files.append((path, e.stat(follow_symlinks=False).st_size))
                else:
                    ignored += 1
            except OSError:
                files.append((path, 0))
        stack.extend(reversed(subfolders))
    return files, unlisted, ignored


def _size_of(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def _batches(items, threads):
    """`items` (source, target, previous, size) in batches: about four for each thread, so
    that scheduling a batch (some milliseconds on a busy machine) costs little beside its
    conversions, yet a worker is seldom left with a long batch while the others wait, and a
    retried batch costs little. At least 1 MB and at most 64 MB or 256 files a batch."""
    share = max(1, threads * 4)
    most_bytes = max(1 << 20, min(64 << 20, sum(item[3] for item in items) // share))
    most_files = max(1, min(256, math.ceil(len(items) / share)))
    batch, size = [], 0
    for source, target, previous, n in items:
        batch.append((source, target, previous))
        size += n
        if len(batch) >= most_files or size >= most_bytes:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


class _Progress:
    """One line on standard error, redrawn at most five times a second; nothing when off."""

    def __init__(self, files, size, on):
        self.files, self.size, self.on = files, size, on
        self.done = self.failed = self.read = 0
        self.started = time.monotonic()
        self.drawn = 0.0

    def add(self, records):
        for r in records:
            self.done += 1
            self.failed += r.get("status") == "failed"
            self.read += r.get("size") or 0
        self.draw()

    def draw(self, force=False):
        now = time.monotonic()
        if not self.on or (not force and now - self.drawn < 0.2):
            return
        self.drawn = now
        share = f" ({100 * self.done // self.files}%)" if self.files else ""
        sys.stderr.write(f"\r\033[Kqeliconv: {self.done}/{self.files} files{share}, "
                         f"{_size(self.read)} of {_size(self.size)}, {self.failed} failed, "
                         f"{now - self.started:.0f} s")
        sys.stderr.flush()

    def say(self, line):
        sys.stderr.write(("\r\033[K" if self.on else "") + line + "\n")
        self.draw(force=True)

    def close(self):
        if self.on:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def _open_client(client, scheduler, workers):
    """The client to run on, and what to close afterwards."""
    if client is not None:
        return client, []
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        raise RuntimeError("the bulk conversion needs Dask's distributed "
                           "(Debian: python3-distributed)") from None
    if scheduler:
        client = Client(scheduler)
        return client, [client]
    import logging
    n = workers or len(os.sched_getaffinity(0))
    cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    client = Client(cluster)
    return client, [client, cluster]


def _lost(batch, token, settings, why):
    return [{"source": source, "target": target, "status": "failed", **settings.key(),
             "size": None, "mtime_ns": None, "hash": None, "bytes_in": 0, "bytes_out": 0,
             "dropped": 0, "replaced": 0, "run": token,
             "error": {"kind": "lost", "position": None, "message": f"qeliconv: {source}: {why}"}}
            for source, target, _ in batch]


# How many more times a lone file whose workers died is tried before it counts as lost.
_LONE_TRIES = 2


def _run(client, batches, settings, token, take):
    """Runs the batches on the cluster, a window of them at a time, handing each batch's
    records to `take` as it comes back."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    threads = max(1, sum(client.nthreads().values()))
    queue = iter(batches)
    pending = {}
    running = as_completed()

    # A lone file's tries: a worker that dies takes with it the tasks queued on it too, so a
    # file lost beside the one that kills the workers gets another try before it counts.
    tries = {}

    def submit(batch):
        future = client.submit(convert_batch, batch, settings, token, pure=False)
        pending[future] = batch
        running.add(future)

    for _ in range(threads * 4):
        batch = next(queue, None)
        if batch is None:
            break
        submit(batch)
    for future in running:
        batch = pending.pop(future)
        try:
            records = future.result()
        except KilledWorker:
            # Workers died on this batch again and again: each of its files alone, to find
            # the one that kills them and convert the others.
            source = batch[0][0]
            if len(batch) > 1:
                for item in batch:
                    submit([item])
                records = []
            elif tries.get(source, 0) < _LONE_TRIES:
                tries[source] = tries.get(source, 0) + 1
                submit(batch)
                records = []
            else:
                records = _lost(batch, token, settings,
                                "the workers converting it died (a file that kills them?)")
        except Exception as e:
            records = _lost(batch, token, settings, f"{type(e).__name__}: {e}")
        future.release()
        take(records)
        batch = next(queue, None)
        if batch is not None:
            submit(batch)


def convert_tree(source, target, from_="utf-8", to="utf-8", *, paths=None, manifest=None,
                 client=None, scheduler=None, workers=None, skip=False, replace=None,
                 unicode_subst=None, byte_subst=None, ebcdic_nl=False, remove_signature=False,
                 add_signature=False, progress=None, messages=False):
    """Converts every file below the folder `source` (or only `paths`, relative to it or
    within it) from `from_` to `to` into the same place below `target`; the Summary.

    The options are the command's: `skip` is -c, `replace` --replace's text ("?" for the
    bare option), `to` may end in //TRANSLIT and //IGNORE, the others are --unicode-subst,
    --byte-subst, --ebcdic-nl, --remove-signature and --add-signature. Each file is written
    to a temporary file beside its target and renamed over it when complete; a file that
    fails leaves its target as it was. `manifest` (default: MANIFEST_NAME in `target`) gets
    one record per file; a file it records as converted from the same content (size,
    modification time, content hash) with the same settings, whose target is still there,
    is not converted again. `progress` draws a progress line on standard error (default:
    when it is a terminal); `messages` prints each failure there as the command prints it.
    SettingsError (with the command's message) for options the command refuses; ValueError
    for paths outside `source`, a target that is the source or holds it."""
    started = time.monotonic()
    settings = Settings(from_, to, skip, replace, unicode_subst, byte_subst, ebcdic_nl,
                        remove_signature, add_signature)
    settings.open()  # refuses bad options before any work, in the command's words
    src, dst = os.path.abspath(source), os.path.abspath(target)
    if _within(src, dst):
        raise ValueError(f"qeliconv: {target}: the target folder is {source} or holds it")
    manifest = os.path.abspath(manifest or os.path.join(dst, MANIFEST_NAME))
    previous = _manifest.read(manifest)
    listed = None if paths is None else _listed(src, paths)

    own, runners = _open_client(client, scheduler, workers)
    try:
        if listed is None:
            files, unlisted, ignored = own.submit(walk, src, {dst, manifest},
                                                  pure=False).result()
        else:
            files, unlisted, ignored = listed, [], 0
        summary = Summary(ignored=ignored, manifest=manifest)
        items = []
        for path, size in files:
            out = os.path.join(dst, os.path.relpath(path, src))
            items.append((path, out, previous.get(path), size))
        show = _Progress(len(items) + len(unlisted), sum(i[3] for i in items),
                         sys.stderr.isatty() if progress is None else progress)
        new = {}
        writer = _manifest.Writer(manifest)

        def take(records):
            writer.write([r for r in records if not r.get("skipped")])
            show.add(records)
            for r in records:
                summary.files += 1
                if r.get("skipped"):
                    summary.skipped += 1
                    continue
                new[r["source"]] = r
                if r["status"] == "failed":
                    summary.failed += 1
                    summary.failures.append(r)
                    if messages:
                        show.say(r["error"]["message"])
                else:
                    summary.converted += 1
                    summary.bytes_in += r["bytes_in"]
                    summary.bytes_out += r["bytes_out"]
                    summary.dropped += r["dropped"]
                    summary.replaced += r["replaced"]

        token = secrets.token_hex(4)
        try:
            take([_unlisted(folder, err, src, dst, settings, token) for folder, err in unlisted])
            threads = max(1, sum(own.nthreads().values()))
            _run(own, _batches(items, threads), settings, token, take)
            folders = sorted({os.path.dirname(i[1]) for i in items})
            own.submit(sweep, folders, pure=False).result()
        finally:
            writer.close()
            show.close()
        _manifest.rewrite(manifest, {**previous, **new})
    finally:
        for r in runners:
            r.close()
    summary.seconds = time.monotonic() - started
    return summary


def _listed(src, paths):
    files = []
    for p in paths:
        path = os.path.abspath(os.path.join(src, p))
        if not _within(path, src) or path == src:
            raise ValueError(f"qeliconv: {p}: not a file within {src}")
        files.append((path, _size_of(path)))
    return files


def _unlisted(folder, err, src, dst, settings, token):
    return {"source": folder, "target": os.path.join(dst, os.path.relpath(folder, src)),
            "status": "failed", **settings.key(), "size": None, "mtime_ns": None,
            "hash": None, "bytes_in": 0, "bytes_out": 0, "dropped": 0, "replaced": 0,
            "run": token, "error": {"kind": "unreadable", "position": None,
                                    "message": f"qeliconv: {folder}: {os.strerror(err)}"}}
