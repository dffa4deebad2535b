# SPDX-License-Identifier: MIT
"""Every qeliconv character set and scheme as a Python codec.

Importing the package registers a codec search function. Each qeliconv module is then a
codec under its name and its other names, as `qeliconv -l` lists them::

    >>> import qeliconv
    >>> "Äpfel".encode("ebcdic-at-de")
    b'J\\x97\\x86\\x85\\x93'
    >>> b"[\\]{|}~".decode("iso-ir-21")
    'ÄÖÜäöüß'

Names that Python's own codecs already have (``cp1252``, ``utf-8``, ``koi8-r``, ...) keep
meaning Python's codecs: importing qeliconv changes the meaning of no name. Every module is
also reachable as ``qeliconv-NAME`` (``qeliconv-cp1252``, ``qeliconv-utf-7``), whatever Python
has. Names match as Python matches codec names: case, ``-``, ``_`` and spaces do not matter.

The codecs are complete: ``codecs.lookup`` gives encode and decode, incremental encoders and
decoders that keep a scheme's state and a character split between pieces, and stream readers
and writers. Errors raise UnicodeDecodeError and UnicodeEncodeError with the exact span of
the bad bytes or of the character, so every error handler works, including ones registered
with ``codecs.register_error``.

Besides the codecs: ``convert`` (bytes to bytes), ``modules`` (what `qeliconv -l` lists),
``lookup`` (the module a name means) and ``version`` (the library's version).
"""

import codecs
import functools
import re

from . import _pickling, _qeliconv

__all__ = ["convert", "modules", "lookup", "version", "PREFIX"]

#: Every module is a codec under this prefix followed by its name or one of its other names.
PREFIX = "qeliconv-"


def _normalize(name):
    # As Python hands names to search functions: lower case, each run of characters other
    # than letters, digits and "." one "_", none at either end.
    return re.sub(r"[^0-9a-z.]+", "_", name.lower()).strip("_")


@functools.lru_cache(maxsize=None)
def _index():
    index = {}
    for module, others in _qeliconv.modules():
        for name in (module, *others):
            index.setdefault(_normalize(name), module)
    return index


def modules():
    """The modules the library can open: a list of (name, (other names, ...)) in name order,
    what `qeliconv -l` prints."""
    return _qeliconv.modules()


def version():
    """The version of libqeliconv, as a str."""
    return _qeliconv.version()


def lookup(name):
    """The name of the qeliconv module that `name` means (with or without the prefix), or
    None. Unlike codecs.lookup, this ignores Python's own codecs."""
    name = _normalize(name)
    prefix = _normalize(PREFIX) + "_"
    if name.startswith(prefix) and name[len(prefix):] in _index():
        name = name[len(prefix):]
    return _index().get(name)


def _module_of(name):
    module = lookup(name)
    if module is None:
        raise LookupError(f"qeliconv has no character set {name!r}")
    return module


def convert(data, from_, to, errors="strict"):
    """Converts `data` (a bytes-like object) from character set `from_` to `to` and returns
    bytes, without making a str in between.

    The names are qeliconv's (with or without the prefix; Python's codecs play no part).
    Where everything converts, one library converter does the whole work. Otherwise the
    result is exactly ``data.decode(from_, errors).encode(to, errors)`` with qeliconv's
    codecs: any error handler works, and 'strict' raises UnicodeDecodeError or
    UnicodeEncodeError with the exact position.
    """
    source, target = _module_of(from_), _module_of(to)
    out = _qeliconv.convert(data, source, target)
    if out is not None:
        return out
    text, _ = _codec(source).decode(data, errors)
    return _codec(target).encode(text, errors)[0]


@functools.lru_cache(maxsize=None)
def _codec(module):
    return _qeliconv.Codec(module)


@functools.lru_cache(maxsize=None)
def _codec_info(module):
    codec = _codec(module)

    class IncrementalEncoder(_qeliconv.IncrementalEncoder, codecs.IncrementalEncoder):
        __doc__ = f"Incremental encoder of qeliconv's {module}."

        def __init__(self, errors="strict"):
            _qeliconv.IncrementalEncoder.__init__(self, module, errors)

        def __reduce__(self):
            return _pickling.reduce_encoder(self, module)

    class IncrementalDecoder(_qeliconv.IncrementalDecoder, codecs.IncrementalDecoder):
        __doc__ = f"Incremental decoder of qeliconv's {module}."

        def __init__(self, errors="strict"):
            _qeliconv.IncrementalDecoder.__init__(self, module, errors)

        def __reduce__(self):
            return _pickling.reduce_decoder(self, module)

    class StreamWriter(codecs.StreamWriter):
        __doc__ = (f"Stream writer of qeliconv's {module}: one text across all writes; "
                   "reset() ends it (closing an open UTF-7 run or ISO 2022 shift).")

        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._encoder = IncrementalEncoder(errors)

        def encode(self, input, errors="strict"):
            self._encoder.errors = errors
            return self._encoder.encode(input), len(input)

        def reset(self):
            end = self._encoder.encode("", True)
            if end:
                self.stream.write(end)

    class StreamReader(codecs.StreamReader):
        __doc__ = f"Stream reader of qeliconv's {module}."

        def __init__(self, stream, errors="strict"):
            super().__init__(stream, errors)
            self._decoder = IncrementalDecoder(errors)

        def decode(self, input, errors="strict"):
            self._decoder.errors = errors
            return self._decoder.decode(input), len(input)

        def read(self, size=-1, chars=-1, firstline=False):
            # None reads everything, as for io's read() and Python's multibyte codecs.
            return super().read(-1 if size is None else size, -1 if chars is None else chars,
                                firstline)

        def reset(self):
            super().reset()
            self._decoder.reset()

    return _pickling.CodecInfo(
        name=PREFIX + module,
        encode=codec.encode,
        decode=codec.decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamwriter=StreamWriter,
        streamreader=StreamReader,
    )


def _search(name):
    module = lookup(name)
    if module is None:
        return None
    return _codec_info(module)


codecs.register(_search)
