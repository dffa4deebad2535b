# SPDX-License-Identifier: MIT
"""One file of a bulk conversion, as a worker converts it: the command's options, the
conversion through the library's streaming loop (qeliconv._files), the temporary file beside
the target renamed over it when complete, and the file's record for the manifest, its
failures in the command's own words."""

import dataclasses
import errno
import hashlib
import os
import secrets
import stat
import threading
import time

from . import _files

#: What the name of a temporary target holds: TARGET + this + the run's token + "-" + random.
TEMP_MARK = ".qeliconv-tree-"


class SettingsError(ValueError):
    """Options that the command would refuse; args[0] is its message (one or two lines)."""


@dataclasses.dataclass(frozen=True)
class Settings:
    """The command's options for every file of a run."""

    from_: str = "utf-8"
    to: str = "utf-8"
    skip: bool = False               # -c
    replace: str = None              # --replace[=TEXT]
    unicode_subst: str = None        # --unicode-subst=FORMAT
    byte_subst: str = None           # --byte-subst=FORMAT
    ebcdic_nl: bool = False          # --ebcdic-nl
    remove_signature: bool = False   # --remove-signature
    add_signature: bool = False      # --add-signature

    def options(self):
        """The options as the command line gives them (beside -f and -t), for the manifest."""
        out = ["-c"] if self.skip else []
        if self.replace is not None:
            out.append("--replace=" + self.replace)
        for flag, on in (("--ebcdic-nl", self.ebcdic_nl),
                         ("--remove-signature", self.remove_signature),
                         ("--add-signature", self.add_signature)):
            if on:
                out.append(flag)
        for flag, value in (("--unicode-subst", self.unicode_subst),
                            ("--byte-subst", self.byte_subst)):
            if value is not None:
                out.append(f"{flag}={value}")
        return out

    def key(self):
        """What a manifest record must match to count for a run with these settings."""
        return {"from": self.from_, "to": self.to, "options": self.options()}

    def open(self):
        """A converter with these settings, and the flags of its conversions; SettingsError
        with the command's message for a name, replacement or format it refuses."""
        to, skip, translit = _split_suffixes(self.to, True)
        from_, _, _ = _split_suffixes(self.from_, False)
        replacement = None
        if self.replace is not None:
            try:
                replacement = [ord(c) for c in self.replace.encode("utf-8").decode("utf-8")]
            except UnicodeError:
                raise SettingsError("qeliconv: --replace: the text is not valid UTF-8") from None
        try:
            cd = _files.Converter(to, from_)
        except LookupError as e:
            bad, why = e.args
            message = f"qeliconv: unsupported character set: {bad}"
            raise SettingsError(message + (f"\nqeliconv: {bad}: {why}" if why else "")) from None
        if replacement is not None:
            err = cd.set_replacement(replacement)
            if err:
                what = (f"cannot be written in {to}" if err == errno.EILSEQ
                        else "is too long or holds a value that is no character")
                raise SettingsError(f'qeliconv: the replacement "{self.replace}" {what}')
        options = ((_files.OPT_SWAP_LFNL if self.ebcdic_nl else 0)
                   | (_files.OPT_TRANSLIT if translit else 0)
                   | (_files.OPT_REMOVE_SIGNATURE if self.remove_signature else 0)
                   | (_files.OPT_ADD_SIGNATURE if self.add_signature else 0))
        if options:
            cd.set_options(options)
        for which, flag, fmt in ((0, "--unicode-subst", self.unicode_subst),
                                 (1, "--byte-subst", self.byte_subst)):
            if fmt is None:
                continue
            err = cd.set_escape(which, fmt)
            if err == errno.EILSEQ:
                raise SettingsError(f'qeliconv: {flag}: "{fmt}" cannot be written in {to}')
            if err:
                raise SettingsError(f'qeliconv: {flag}: "{fmt}" is not a format with one '
                                    "integer conversion (such as %d, %04X)")
        flags = (_files.REPLACE if self.replace is not None
                 else _files.SKIP if self.skip or skip else 0)
        return cd, flags, to


def _split_suffixes(arg, is_to):
    """NAME//SUFFIX//...: (name, //IGNORE given, //TRANSLIT given), as the command reads them."""
    name, *suffixes = arg.split("//")
    skip = translit = False
    for suffix in suffixes:
        word = suffix.upper() if suffix.isascii() else suffix
        if word == "IGNORE" and is_to:
            skip = True
        elif word == "TRANSLIT" and is_to:
            translit = True
        elif suffix:
            raise SettingsError(f"qeliconv: {arg}: unknown suffix //{suffix}")
    return name, skip, translit


_local = threading.local()


def _converter(settings):
    # One converter per worker thread and settings: opening one costs more than a small file.
    cached = getattr(_local, "converter", None)
    if cached is None or cached[0] != settings:
        cached = (settings, *settings.open())
        _local.converter = cached
    return cached[1:]


def new_hash():
    return hashlib.sha256()


HASH_NAME = "sha256"


def hash_file(fd):
    """The content hash of the open file `fd` (read from its start), as records hold it."""
    h = new_hash()
    os.lseek(fd, 0, os.SEEK_SET)
    while True:
        block = os.read(fd, 1 << 20)
        if not block:
            return f"{HASH_NAME}:{h.hexdigest()}"
        h.update(block)


def temp_name(target, token):
    """The temporary file of `target` for the run `token`: in its folder, the name cut (never
    inside a UTF-8 sequence) so that it stays within the folder's name limit."""
    folder, name = os.path.split(target)
    tail = f"{TEMP_MARK}{token}-{secrets.token_hex(3)}"
    try:
        limit = os.pathconf(folder or ".", "PC_NAME_MAX")
    except OSError:
        limit = 255
    raw = os.fsencode(name)
    room = max(limit - len(tail), 0)
    if len(raw) > room:
        cut = room
        while cut > 0 and raw[cut] & 0xC0 == 0x80:
            cut -= 1
        raw = raw[:cut]
    return os.path.join(folder, os.fsdecode(raw) + tail)


def _failure(record, kind, message, position=None):
    record["status"] = "failed"
    record["error"] = {"kind": kind, "position": position, "message": message}
    return record


def _unchanged(previous, st, settings, target, fd):
    """True when `previous` (the manifest's record of this source) says that it was converted
    with these settings from exactly this content, and its target is still there."""
    if not previous or previous.get("status") != "converted":
        return False
    if any(previous.get(k) != v for k, v in settings.key().items()):
        return False
    if previous.get("size") != st.st_size or previous.get("mtime_ns") != st.st_mtime_ns:
        return False
    try:
        if os.stat(target).st_size != previous.get("bytes_out"):
            return False
    except OSError:
        return False
    return hash_file(fd) == previous.get("hash")


def convert_file(source, target, settings, token, previous=None):
    """Converts `source` into `target` with `settings`; the file's record. With `previous`,
    its record from an earlier run, an unchanged source whose target is still there is not
    converted again: the answer is then `previous` with "skipped": True."""
    started = time.monotonic()
    record = {"source": source, "target": target, "status": "converted", **settings.key(),
              "size": None, "mtime_ns": None, "hash": None, "bytes_in": 0, "bytes_out": 0,
              "dropped": 0, "replaced": 0, "error": None, "run": token}
    try:
        return _convert(record, source, target, settings, token, previous)
    except SettingsError as e:
        return _failure(record, "options", str(e))
    except Exception as e:  # a fault here must not take the other files of the batch along
        return _failure(record, "error", f"qeliconv: {source}: {type(e).__name__}: {e}")
    finally:
        record["seconds"] = round(time.monotonic() - started, 6)


def _convert(record, source, target, settings, token, previous):
    try:
        fd = os.open(source, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError as e:
        return _failure(record, "unreadable", f"qeliconv: {source}: {os.strerror(e.errno)}")
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            return _failure(record, "unreadable", f"qeliconv: {source}: not a regular file")
        os.set_blocking(fd, True)
        record.update(size=st.st_size, mtime_ns=st.st_mtime_ns)
        if _unchanged(previous, st, settings, target, fd):
            return {**previous, "skipped": True}
        os.lseek(fd, 0, os.SEEK_SET)
        return _write(record, fd, source, target, settings, token)
    finally:
        os.close(fd)


def _open_temp(target, token):
    temp = temp_name(target, token)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
    try:
        return temp, os.open(temp, flags, 0o666)
    except FileNotFoundError:
        # The target's folder is made only when a file goes there; a folder that cannot be
        # made is reported as the temporary file's own failure would be.
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
        except OSError:
            pass
        return temp, os.open(temp, flags, 0o666)


def _write(record, fd, source, target, settings, token):
    cd, flags, to = _converter(settings)
    try:
        temp, out = _open_temp(target, token)
    except OSError as e:
        return _failure(record, "unwritable", f"qeliconv: {target}: {os.strerror(e.errno)}")
    keep = False
    try:
        try:
            os.fchmod(out, os.stat(target).st_mode & 0o7777)  # a target's mode stays
        except OSError:
            pass
        h = new_hash()
        outcome, bytes_in, bytes_out, dropped, replaced, ucs, position, err = cd.convert(
            fd, out, flags, h)
        record.update(bytes_in=bytes_in, bytes_out=bytes_out, dropped=dropped,
                      replaced=replaced)
        if outcome == _files.DONE:
            record["hash"] = f"{HASH_NAME}:{h.hexdigest()}"
            os.close(out)
            out = -1
            os.replace(temp, target)
            keep = True
            return record
        return _stopped(record, outcome, source, to, ucs, position, err)
    except OSError as e:
        return _failure(record, "unwritable", f"qeliconv: {target}: {os.strerror(e.errno)}")
    finally:
        if out >= 0:
            os.close(out)
        if not keep:
            try:
                os.unlink(temp)
            except OSError:
                pass


def _stopped(record, outcome, source, to, ucs, position, err):
    """The record of a conversion that stopped, with the command's message."""
    if outcome == _files.STOPPED and ucs != _files.UCS_BAD_CHAR:
        return _failure(record, "unrepresentable",
                        f"qeliconv: {source}: character U+{ucs:04X} at byte {position} "
                        f"is not representable in {to}", position)
    if outcome == _files.STOPPED:
        return _failure(record, "invalid",
                        f"qeliconv: {source}: invalid input at byte {position}", position)
    if outcome == _files.INCOMPLETE:
        return _failure(record, "incomplete", f"qeliconv: {source}: incomplete character at "
                        f"end of input (byte {position})", position)
    if outcome == _files.READ_FAILED:
        return _failure(record, "unreadable", f"qeliconv: {source}: {os.strerror(err)}",
                        position)
    if outcome == _files.CHANGED:
        return _failure(record, "unreadable",
                        f"qeliconv: {source}: file changed while being read", position)
    return _failure(record, "unwritable", f"qeliconv: write error: {os.strerror(err)}",
                    position)


def convert_batch(batch, settings, token):
    """Converts each (source, target, previous record or None) of `batch`; their records."""
    return [convert_file(source, target, settings, token, previous)
            for source, target, previous in batch]


def sweep(folders, token=None):
    """Removes the temporary files that runs (`token`'s, or every run's) left in `folders`
    when a worker died in the middle of a file; how many."""
    mark = TEMP_MARK + (f"{token}-" if token else "")
    removed = 0
    for folder in folders:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if mark in name:
                try:
                    os.unlink(os.path.join(folder, name))
                    removed += 1
                except OSError:
                    pass
    return removed
