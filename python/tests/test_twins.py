# SPDX-License-Identifier: MIT
"""The Unicode forms, ASCII and ISO 8859-1 take Python's own codec for a whole text where it
gives what the library gives: the whole-text codec must equal the library's path (the
incremental codec, which never takes the shortcut) on every kind of input."""

import codecs
import unittest

import qeliconv

P = qeliconv.PREFIX
TWINS = ["utf-8", "utf-16", "utf-16le", "utf-16be", "utf-32", "utf-32le", "utf-32be",
         "us-ascii", "iso-8859-1"]
TEXTS = ["", "plain ascii\n", "caf\xe9", "\u0416\u0436 \u65e5\u672c", "a\U0001f600b",
         "\ufeffmark first", "x\ufeff", "\ufffe", "ab\uffffcd", "\U0010fffd",
         "lone \ud800 surrogate", "\udc80"]


def through_library_decode(data, module, errors):
    try:
        return codecs.getincrementaldecoder(P + module)(errors).decode(data, True)
    except UnicodeDecodeError as e:
        return ("error", e.start, e.end)


def through_library_encode(text, module, errors):
    try:
        return codecs.getincrementalencoder(P + module)(errors).encode(text, True)
    except UnicodeEncodeError as e:
        return ("error", e.start, e.end)


def whole(f, x, module, errors):
    try:
        return f(x, P + module, errors)
    except UnicodeError as e:
        return ("error", e.start, e.end)


class Twins(unittest.TestCase):
    def test_whole_text_equals_the_library(self):
        samples = [b"", b"\xff\xfe", b"\xfe\xff", b"\xff\xfe\x00\x00", b"\x00\x00\xfe\xff",
                   b"\xef\xbb\xbf", b"\x80", b"\xc3", b"\xed\xa0\x80", b"\xef\xbf\xbe",
                   b"a\x00b", b"\x00\xd8\x00\xdc", b"\x00\xd8", b"\xfe\xff\x00a",
                   b"\xff\xfe\x00\x00a\x00\x00\x00\x00\x00\x11\x00"]
        for module in TWINS:
            for text in TEXTS:
                for errors in ("strict", "replace", "surrogatepass"):
                    with self.subTest(module=module, text=text, errors=errors):
                        self.assertEqual(whole(codecs.encode, text, module, errors),
                                         through_library_encode(text, module, errors))
                try:
                    samples.append(text.encode(module.replace("us-ascii", "ascii")))
                except UnicodeError:
                    pass
            for data in samples:
                for errors in ("strict", "replace"):
                    with self.subTest(module=module, data=data, errors=errors):
                        self.assertEqual(whole(codecs.decode, data, module, errors),
                                         through_library_decode(data, module, errors))

    def test_a_handler_still_sees_the_library_error(self):
        seen = []

        def record(e):
            seen.append((e.start, e.end, e.reason))
            return ("?", e.end)

        codecs.register_error("qeliconv-test-twins", record)
        self.assertEqual(b"ok\xef\xbf\xbf!".decode(P + "utf-8", "qeliconv-test-twins"), "ok?!")
        self.assertEqual(seen[0][:2], (2, 5))


if __name__ == "__main__":
    unittest.main()
