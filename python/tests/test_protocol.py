# SPDX-License-Identifier: MIT
"""The codec protocol, tested as Python's own codec tests do it."""

import codecs
import io
import os
import re
import tempfile
import unicodedata
import unittest

import qeliconv
from helpers import MARK, Recorder, codes, decode_spans, encode_spans, every_bmp_character
from helpers import module_kind, register

P = qeliconv.PREFIX
MODULES = [m for m, _ in qeliconv.modules()]


class Registration(unittest.TestCase):
    def test_names_and_prefix(self):
        info = codecs.lookup("EBCDIC_AT_DE")
        self.assertEqual(info.name, "qeliconv-ebcdic-at-de")
        self.assertIs(codecs.lookup("qeliconv-ebcdic-at-de"), info)
        self.assertIs(codecs.lookup("Qeliconv ebcdic at de"), info)
        for module, others in qeliconv.modules():
            for name in (module, *others):
                self.assertEqual(codecs.lookup(P + name).name, P + module, name)
                self.assertEqual(qeliconv.lookup(name), module, name)

    def test_python_keeps_its_names(self):
        # cp1252 is the library's windows-1252 too; the name stays Python's.
        self.assertEqual(codecs.lookup("cp1252").name, "cp1252")
        self.assertEqual(codecs.lookup("utf-8").name, "utf-8")
        self.assertEqual(codecs.lookup("qeliconv-cp1252").name, "qeliconv-windows-1252")
        self.assertIsNone(qeliconv.lookup("no-such-set"))
        with self.assertRaises(LookupError):
            codecs.lookup("qeliconv-no-such-set")

    def test_normalised_names_stay_apart(self):
        seen = {}
        for module, others in qeliconv.modules():
            for name in (module, *others):
                key = re.sub(r"[^0-9a-z.]+", "_", name.lower()).strip("_")
                self.assertEqual(seen.setdefault(key, module), module, name)

    def test_listing_and_version(self):
        listed = dict(qeliconv.modules())
        self.assertEqual(MODULES, sorted(MODULES))
        self.assertIn("csKOI8R", listed["koi8-r"])
        self.assertRegex(qeliconv.version(), r"^\d+\.\d+\.\d+")

    def test_help_shows_docstrings(self):
        self.assertIn("convert", qeliconv.__doc__)
        for f in (qeliconv.convert, qeliconv.modules, qeliconv.lookup, qeliconv.version):
            self.assertTrue(f.__doc__)
        info = codecs.lookup("qeliconv-utf-7")
        self.assertIn("final", info.incrementalencoder.encode.__doc__)


# The IBM pages whose shared characters write to a lower code than the highest.
SHARED_WRITTEN_LOWER = {
    "cp1046": {"\ufe88": b"\x80"},
    "cp1133": {"k": b"k"},
    "cp1160": {"\u0e4b": b"\xfa"},
    "cp9030": {"\u0e4b": b"\xfa", "\u0e4c": b"\xfb"},
}


class RoundTrips(unittest.TestCase):
    def test_every_code_of_every_table_set(self):
        for module in MODULES:
            if module_kind(module) == "scheme":
                continue
            with self.subTest(module=module):
                name = P + module
                mapped = mapped_codes(module)
                self.assertTrue(mapped)
                by_char = {}
                for code, char in mapped.items():
                    self.assertEqual(len(char), 1, code)
                    by_char.setdefault(char, []).append(code)
                for code, char in mapped.items():
                    # Where codes share a character, the encoder writes the highest, but
                    # armscii-8 and isiri-3342, which write their ASCII marks as ASCII, and
                    # the IBM pages that write one to the code the system writes.
                    want = max(by_char[char])
                    if module in ("armscii-8", "isiri-3342") and char < "\x80":
                        want = char.encode("ascii")
                    want = SHARED_WRITTEN_LOWER.get(module, {}).get(char, want)
                    self.assertEqual(char.encode(name), want, (code, char))
                text = "".join(mapped.values())
                self.assertEqual(text.encode(name).decode(name), text)

    def test_every_character_of_every_scheme(self):
        bmp = every_bmp_character()
        for module in MODULES:
            if module_kind(module) != "scheme":
                continue
            with self.subTest(module=module):
                name = P + module
                data, spans = encode_spans(bmp, name)
                bad = {s for s, _, _ in spans}
                encodable = "".join(c for i, c in enumerate(bmp) if i not in bad)
                if "\ufeff" in encodable and "A\ufeffB".encode(name).decode(name) == "AB":
                    # These decoders still take U+FEFF anywhere for a byte-order mark.
                    encodable = encodable.replace("\ufeff", "")
                    data = encodable.encode(name)
                self.assertGreater(len(encodable), 100)
                text = data.decode(name)
                self.assertEqual(text.encode(name), data)
                self.assertEqual(len(text), len(encodable))
                # Characters written as another's code (Shift_JIS writes U+00A5 as 0x5C)
                # read back as that other character.
                for wrote, read in zip(encodable, text):
                    if wrote != read:
                        self.assertEqual(wrote.encode(name), read.encode(name), wrote)
        self.assertEqual("\U0001f600".encode(P + "utf-8").decode(P + "utf-8"), "\U0001f600")

    def test_utf16_and_utf32_in_pythons_byte_order(self):
        # Written as Python writes them: a mark, then low byte first. Read as Python reads
        # them: a mark in either order, low byte first without one.
        text = "h\xe9\u20ac\U0001f600"
        marks = {"utf-16": codecs.BOM_UTF16_BE, "utf-32": codecs.BOM_UTF32_BE}
        for module, be_mark in marks.items():
            with self.subTest(module=module):
                self.assertEqual(text.encode(P + module), text.encode(module))
                for data in (text.encode(module), be_mark + text.encode(module + "-be"),
                             text.encode(module + "-le")):
                    self.assertEqual(data.decode(P + module), text, data)


def mapped_codes(module):
    """The codes of a table set that decode, with their characters."""
    name = P + module
    mapped = {}
    for code in codes(module):
        try:
            mapped[code] = code.decode(name)
        except UnicodeDecodeError:
            pass
    return mapped


def samples():
    """Each module's text of all it can encode, as bytes."""
    bmp = every_bmp_character()
    for module in MODULES:
        name = P + module
        if module_kind(module) == "scheme":
            data, _ = encode_spans(bmp, name)
        else:
            data = b"".join(mapped_codes(module))
        yield module, name, data


class Incremental(unittest.TestCase):
    def test_byte_at_a_time_equals_one_call(self):
        for module, name, data in samples():
            with self.subTest(module=module):
                whole = data.decode(name)
                dec = codecs.getincrementaldecoder(name)()
                parts = [dec.decode(data[i:i + 1]) for i in range(len(data))]
                parts.append(dec.decode(b"", final=True))
                self.assertEqual("".join(parts), whole)
                enc = codecs.getincrementalencoder(name)()
                out = b"".join(enc.encode(c) for c in whole) + enc.encode("", final=True)
                self.assertEqual(out, whole.encode(name))

    def test_state_and_split_characters(self):
        dec = codecs.getincrementaldecoder(P + "euc-jp")()
        self.assertEqual(dec.decode(b"\xc6"), "")
        self.assertEqual(dec.getstate(), (b"\xc6", 0))
        self.assertEqual(dec.decode(b"\xfc\x8f"), "日")
        with self.assertRaises(UnicodeDecodeError) as cm:
            dec.decode(b"", final=True)
        self.assertEqual((cm.exception.start, cm.exception.end), (0, 1))
        dec.setstate((b"\xcb", 0))
        self.assertEqual(dec.decode(b"\xdc", final=True), "本")
        # The shift state of ISO-2022-CN carries across calls, and reset() drops it.
        data = "中文\n".encode(P + "iso-2022-cn")
        dec = codecs.getincrementaldecoder(P + "iso-2022-cn")()
        self.assertEqual(dec.decode(data[:-3]) + dec.decode(data[-3:]), "中文\n")
        dec.decode(data[:6])
        dec.reset()
        self.assertEqual(dec.decode(b"VP"), "VP")
        # A UTF-7 run open across pieces; the end of the text closes it.
        enc = codecs.getincrementalencoder(P + "utf-7")()
        out = enc.encode("é") + enc.encode("€") + enc.encode("", final=True)
        self.assertEqual(out.decode(P + "utf-7"), "é€")
        self.assertEqual(out, "é€".encode(P + "utf-7"))


# Invalid input of each kind: (codec, bytes, the spans the decoder reports).
DECODE_ERRORS = [
    ("windows-1252", b"a\x81b\x8d", [(1, 2), (3, 4)]),
    ("koi8-r", b"ok", []),
    ("iso-ir-21", b"a\xc4b", [(1, 2)]),
    # An unmapped JIS X 0212 code behind SS3 is one bad character of three bytes.
    ("euc-jp", b"a\xa1b\xa4\xa2\x8f\xa2\xa1x\x8ez\xa4", [(1, 2), (5, 8), (9, 10), (11, 12)]),
    ("unicode-1-1-utf-7", b"a\xe9b\x80", [(1, 2), (3, 4)]),
    ("iso-2022-cn", b"a\x0eb\x1b$)A\x0eVP\xff\xffND\x0f\x1b$)Ax", [(1, 2), (10, 11), (11, 12)]),
    ("utf-8", b"a\xe2\x82b\xff\xf0\x9f\x98", [(1, 3), (4, 5), (5, 8)]),
]

# Characters a set lacks: (codec, text).
ENCODE_ERRORS = [
    ("windows-1252", "a\u0100b€\u0101\U0001f600"),
    ("koi8-r", "жé\u2603ж"),
    ("cp037", "A\u20acB"),
    ("euc-jp", "日é本\U0001f600"),
    ("unicode-1-1-utf-7", "é\uffffa\ufffeb"),
    ("iso-2022-cn", "中é文\u00ff\n"),
]


def expected_decode(text, data, spans, handler):
    pieces = text.split(MARK)
    out = pieces[0]
    for (s, e, _), rest in zip(spans, pieces[1:]):
        bad = data[s:e]
        if handler == "replace":
            out += "\ufffd"
        elif handler == "backslashreplace":
            out += "".join(f"\\x{b:02x}" for b in bad)
        elif handler == "surrogateescape":
            out += "".join(chr(0xDC00 + b) for b in bad)
        out += rest
    return out


def escape(char, handler):
    c = ord(char)
    if handler == "replace":
        return "?"
    if handler == "xmlcharrefreplace":
        return f"&#{c};"
    if handler == "backslashreplace":
        return f"\\x{c:02x}" if c < 0x100 else f"\\u{c:04x}" if c < 0x10000 else f"\\U{c:08x}"
    if handler == "namereplace":
        try:
            return "\\N{%s}" % unicodedata.name(char)
        except ValueError:
            return escape(char, "backslashreplace")
    return ""


class ErrorHandlers(unittest.TestCase):
    def test_decode_with_every_handler(self):
        for module, data, want in DECODE_ERRORS:
            name = P + module
            with self.subTest(module=module):
                text, spans = decode_spans(data, name)
                self.assertEqual([(s, e) for s, e, _ in spans], want)
                if want:
                    with self.assertRaises(UnicodeDecodeError) as cm:
                        data.decode(name)
                    self.assertEqual((cm.exception.start, cm.exception.end), want[0])
                    self.assertEqual(cm.exception.object, data)
                    self.assertEqual(cm.exception.encoding, codecs.lookup(name).name
                                     if module != "utf-8" else "utf-8")
                for handler in ("ignore", "replace", "backslashreplace", "surrogateescape"):
                    if handler == "surrogateescape" and any(
                            b < 0x80 for s, e, _ in spans for b in data[s:e]):
                        continue
                    got = data.decode(name, handler)
                    self.assertEqual(got, expected_decode(text, data, spans, handler), handler)
                    if handler == "surrogateescape" and module_kind(module) == "byte":
                        self.assertEqual(got.encode(name, handler), data)

    def test_encode_with_every_handler(self):
        for module, text in ENCODE_ERRORS:
            name = P + module
            with self.subTest(module=module):
                _, spans = encode_spans(text, name)
                bad = {s for s, _, _ in spans}
                self.assertTrue(bad)
                self.assertTrue(all(e == s + 1 for s, e, _ in spans))
                with self.assertRaises(UnicodeEncodeError) as cm:
                    text.encode(name)
                self.assertEqual((cm.exception.start, cm.exception.end), spans[0][:2])
                for handler in ("ignore", "replace", "xmlcharrefreplace", "backslashreplace",
                                "namereplace"):
                    want = "".join(escape(c, handler) if i in bad else c
                                   for i, c in enumerate(text))
                    got = text.encode(name, handler)
                    self.assertEqual(got.decode(name), want, handler)
                    if module_kind(module) == "byte":
                        self.assertEqual(got, want.encode(name), handler)
                # What surrogateescape and surrogatepass do not apply to, they refuse.
                for handler in ("surrogateescape", "surrogatepass"):
                    with self.assertRaises(UnicodeEncodeError):
                        text.encode(name, handler)

    def test_surrogates(self):
        name = P + "windows-1252"
        self.assertEqual("a\udc81b".encode(name, "surrogateescape"), b"a\x81b")
        self.assertEqual(b"\x81".decode(name, "surrogateescape"), "\udc81")
        u8 = P + "utf-8"
        self.assertEqual("a\ud800b".encode(u8, "surrogatepass"), b"a\xed\xa0\x80b")
        self.assertEqual(b"a\xed\xa0\x80b".decode(u8, "surrogatepass"), "a\ud800b")
        self.assertEqual("\ud800".encode(P + "utf-16le", "surrogatepass"), b"\x00\xd8")
        with self.assertRaises(UnicodeEncodeError):
            "\ud800".encode(name, "surrogatepass")

    def test_registered_handler_resumes_where_it_says(self):
        seen = []

        def skip_two(exc):
            seen.append((type(exc).__name__, exc.start, exc.end))
            return "<%d>" % exc.start, min(exc.end + 1, len(exc.object))

        handler = register(skip_two)
        self.assertEqual(b"a\x81bc\x8dde".decode(P + "windows-1252", handler), "a<1>c<4>e")
        self.assertEqual("a\u0100bc\u0101de".encode(P + "koi8-r", handler), b"a<1>c<4>e")
        self.assertEqual(seen, [("UnicodeDecodeError", 1, 2), ("UnicodeDecodeError", 4, 5),
                                ("UnicodeEncodeError", 1, 2), ("UnicodeEncodeError", 4, 5)])
        # Going back is allowed too; bytes from an encode handler are written as they are.
        calls = []

        def back_once(exc):
            calls.append(exc.start)
            return (b"*", exc.end) if len(calls) > 1 else ("", 0)

        self.assertEqual("a\u0101".encode(P + "koi8-r", register(back_once)), b"aa*")
        # A replacement the set cannot write either raises the error it replaces.
        with self.assertRaises(UnicodeEncodeError):
            "\u0100".encode(P + "koi8-r", register(lambda e: ("\u0100", e.end)))
        with self.assertRaises(IndexError):
            b"\x81".decode(P + "windows-1252", register(lambda e: ("", 5)))

    def test_errors_from_the_handler_propagate(self):
        def boom(exc):
            raise KeyError("boom")

        with self.assertRaises(KeyError):
            b"\x81".decode(P + "windows-1252", register(boom))
        with self.assertRaises(TypeError):
            b"\x81".decode(P + "windows-1252", register(lambda e: 5))
        # The codec works on after an error.
        self.assertEqual(b"ok".decode(P + "windows-1252"), "ok")


class Streams(unittest.TestCase):
    TEXT = "Grüße, 中文與繁體\nzweite Zeile: é€\n" * 300

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "t.txt")

    def tearDown(self):
        self.dir.cleanup()

    def test_codecs_open(self):
        for module, text in (("ebcdic-at-de", "Grüße\nÄpfel\n" * 500),
                             ("iso-2022-cn", self.TEXT.replace("Grüße", "Grsse")
                              .replace("é€", "ok")),
                             ("unicode-1-1-utf-7", self.TEXT)):
            name = P + module
            with self.subTest(module=module):
                with codecs.open(self.path, "w", name) as f:
                    for line in text.splitlines(True):
                        f.write(line)
                    f.reset()
                with open(self.path, "rb") as f:
                    data = f.read()
                self.assertEqual(data.decode(name), text)
                if module == "ebcdic-at-de":
                    self.assertEqual(data, text.encode(name))
                with codecs.open(self.path, "r", name) as f:
                    self.assertEqual(f.read(), text)
                with codecs.open(self.path, "r", name) as f:
                    self.assertEqual(f.readlines(), text.splitlines(True))

    def test_text_io_wrapper(self):
        text = self.TEXT.replace("Grüße", "Grsse").replace("é€", "ok")
        for module in ("iso-2022-cn", "euc-jp", "unicode-1-1-utf-7", "windows-1252"):
            name = P + module
            sample = text if module != "windows-1252" else "Grüße €\n" * 500
            if module == "euc-jp":
                sample = "日本語のテキスト、ｶﾀｶﾅ\n" * 500
            with self.subTest(module=module):
                with open(self.path, "w", encoding=name, newline="") as f:
                    f.write(sample)
                with open(self.path, "rb") as f:
                    self.assertEqual(f.read().decode(name), sample)
                with open(self.path, encoding=name, newline="") as f:
                    self.assertEqual(list(f), sample.splitlines(True))
                with io.TextIOWrapper(io.BytesIO(sample.encode(name)), encoding=name,
                                      newline="") as f:
                    self.assertEqual(f.read(7), sample[:7])
                    self.assertEqual(f.read(), sample[7:])

    def test_tell_and_seek_on_a_stateless_set(self):
        sample = "日本語\nｶﾀｶﾅ\n" * 50
        name = P + "euc-jp"
        with open(self.path, "w", encoding=name) as f:
            f.write(sample)
        with open(self.path, encoding=name) as f:
            f.readline()
            where = f.tell()
            rest = f.read()
            f.seek(where)
            self.assertEqual(f.read(), rest)


class Convert(unittest.TestCase):
    def test_bytes_to_bytes(self):
        self.assertEqual(qeliconv.convert(b"caf\xe9", "latin1", "utf-8"), b"caf\xc3\xa9")
        self.assertEqual(qeliconv.convert(bytearray(b"\xc1"), "cp037", "qeliconv-cp1252"),
                         b"A")
        self.assertEqual(qeliconv.convert(b"", "utf-8", "utf-7"), b"")
        big = "Grüße €\n".encode("cp1252") * 100000
        self.assertEqual(qeliconv.convert(big, "windows-1252", "utf-8"),
                         big.decode("cp1252").encode())

    def test_errors_as_through_str(self):
        data = b"a\x81b\xe9"
        for errors in ("ignore", "replace", "backslashreplace"):
            self.assertEqual(qeliconv.convert(data, "windows-1252", "koi8-r", errors),
                             data.decode(P + "windows-1252", errors)
                             .encode(P + "koi8-r", errors), errors)
        with self.assertRaises(UnicodeDecodeError) as cm:
            qeliconv.convert(data, "windows-1252", "utf-8")
        self.assertEqual((cm.exception.start, cm.exception.end), (1, 2))
        with self.assertRaises(UnicodeEncodeError) as cm:
            qeliconv.convert(b"ab\xe9", "windows-1252", "koi8-r")
        self.assertEqual(cm.exception.start, 2)
        with self.assertRaises(LookupError):
            qeliconv.convert(b"", "no-such-set", "utf-8")


if __name__ == "__main__":
    unittest.main()
