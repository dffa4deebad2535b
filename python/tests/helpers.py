# SPDX-License-Identifier: MIT
"""What the tests share: the modules by kind, and a handler that records error spans."""

import codecs
import functools

import qeliconv

# A character no text of the tests holds: a recorded error's place in the output.
MARK = "\U0010fffd"


def every_bmp_character():
    return "".join(chr(c) for c in range(0x10000) if not 0xD800 <= c < 0xE000 and c < 0xFFFE)


def _fails(data, name, word):
    try:
        data.decode(name)
        return False
    except UnicodeDecodeError as e:
        return word in e.reason


@functools.lru_cache(maxsize=None)
def _holds(data, name):
    """Whether the decoder keeps something of `data` for what comes after it."""
    dec = codecs.getincrementaldecoder(name)("ignore")
    dec.decode(data)
    return dec.getstate()[1] != 0


def module_kind(module):
    """'byte' for a set read one byte a code, 'pair' for the national two-byte sets (codes
    0x2121 to 0x7E7E), else 'scheme' (also a set whose letters take the marks after them)."""
    name = qeliconv.PREFIX + module
    if not any(_fails(bytes([b]), name, "incomplete") or _holds(bytes([b]), name)
               for b in range(256)):
        return "byte"
    if _fails(b"\x21", name, "incomplete") and _fails(b"\x00\x00", name, "invalid"):
        return "pair"
    return "scheme"


def codes(module):
    """Every code of a table set, as bytes."""
    if module_kind(module) == "pair":
        return [bytes([a, b]) for a in range(0x21, 0x7F) for b in range(0x21, 0x7F)]
    return [bytes([b]) for b in range(256)]


class Recorder:
    """An error handler that records each error's span and reason and puts MARK there."""

    def __init__(self, resume=None):
        self.spans = []
        self.resume = resume

    def __call__(self, exc):
        self.spans.append((exc.start, exc.end, exc.reason))
        return MARK, exc.end if self.resume is None else self.resume(exc)


_count = 0


def register(handler):
    """Registers `handler` under a new name and returns the name."""
    global _count
    _count += 1
    name = f"qeliconv.test.{_count}"
    codecs.register_error(name, handler)
    return name


def decode_spans(data, encoding):
    rec = Recorder()
    text = data.decode(encoding, register(rec))
    return text, rec.spans


def encode_spans(text, encoding):
    """The bytes without the characters that cannot be encoded, and their spans."""
    seen = []

    def skip(exc):
        seen.append((exc.start, exc.end, exc.reason))
        return "", exc.end

    return text.encode(encoding, register(skip)), seen
