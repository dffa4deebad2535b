# SPDX-License-Identifier: MIT
"""Behaviour Python's own codecs define, checked against them where they have the codec:
surrogatepass, StreamReader.read(None), the exceptions of bad handler answers and of the
errors attribute, and objects whose __init__ has not run."""

import codecs
import io
import os
import subprocess
import sys
import textwrap
import unittest

import qeliconv
from helpers import register

P = qeliconv.PREFIX


def outcome(call):
    """What a call gives: its result, or the type of what it raised."""
    try:
        return call()
    except Exception as e:  # the type is what is compared
        return type(e)


class Surrogatepass(unittest.TestCase):
    def test_utf8_incremental_waits_for_a_surrogates_third_byte(self):
        cases = [
            ("surrogatepass", [b"\xed\xa4", b"\x80"]),
            ("surrogatepass", [b"a\xed", b"\xa4", b"\x80b"]),
            ("surrogatepass", [b"\xed\xbf", b"\xbf\xed\xa0\x80"]),
            ("surrogatepass", [b"\xed\xa4"]),  # and then the end: the error
            ("surrogatepass", [b"\xed\xa4A"]),
            ("surrogatepass", [b"\xed\x9f", b"\xbf"]),  # no surrogate: U+D7FF
            ("strict", [b"\xed\xa4", b"\x80"]),
            ("replace", [b"\xed\xa4", b"\x80"]),
        ]
        for errors, pieces in cases:
            with self.subTest(errors=errors, pieces=pieces):
                ours = codecs.getincrementaldecoder(P + "utf-8")(errors)
                python = codecs.getincrementaldecoder("utf-8")(errors)
                for piece in pieces + [b""]:
                    final = piece == b""
                    got = outcome(lambda: ours.decode(piece, final))
                    self.assertEqual(got, outcome(lambda: python.decode(piece, final)))
                    if isinstance(got, type):
                        break
                    self.assertEqual(ours.getstate(), python.getstate())

    def test_utf32(self):
        text = "a\ud800b\udfff\U0001f600"
        for module, python in (("utf-32be", "utf-32-be"), ("utf-32le", "utf-32-le")):
            name = P + module
            with self.subTest(module=module):
                data = text.encode(name, "surrogatepass")
                self.assertEqual(data, text.encode(python, "surrogatepass"))
                self.assertEqual(data.decode(name, "surrogatepass"), text)
                for call in (lambda: text.encode(name), lambda: data.decode(name)):
                    self.assertRaises(UnicodeError, call)
        # The marked form: either byte order read, its own written in the order it writes.
        name = P + "utf-32"
        for python in ("utf-32-be", "utf-32-le"):
            data = "\ufeff".encode(python) + text.encode(python, "surrogatepass")
            self.assertEqual(data.decode(name, "surrogatepass"), text, python)
            with self.assertRaises(UnicodeDecodeError):
                data.decode(name)
        written = text.encode(name, "surrogatepass")
        self.assertEqual(written.decode("utf-32", "surrogatepass"), text)
        self.assertEqual(written.decode(name, "surrogatepass"), text)
        dec = codecs.getincrementaldecoder(name)("surrogatepass")
        self.assertEqual("".join(dec.decode(written[i:i + 1]) for i in range(len(written))),
                         text)


class StreamReaderRead(unittest.TestCase):
    def test_read_none_reads_everything(self):
        for module, text in (("utf-8", "Grüße\n中文\n"), ("unicode-1-1-utf-7", "é€\nx"),
                             ("windows-1252", "abc\ndef")):
            name = P + module
            with self.subTest(module=module):
                data = text.encode(name)
                for args in ((None,), (-1,), (None, None), ()):
                    reader = codecs.getreader(name)(io.BytesIO(data))
                    self.assertEqual(reader.read(*args), text, args)
                reader = codecs.getreader(name)(io.BytesIO(data))
                self.assertEqual(reader.read(None, 3), text[:3])
                self.assertEqual(reader.read(None), text[3:])


class ExceptionTypes(unittest.TestCase):
    # Handler answers Python's codecs refuse; each must raise what Python's ascii codec
    # raises for it, from the one-byte sets and from the converter schemes alike.
    ANSWERS = [("?", 10**6), ("?", -10**6), ("?", 10**30), ("?", -10**30), 5, ("?",),
               ("?", 1, 2), (b"?", 1), (1, 1), ("?", 1.0), ("?", "1"), None]

    def test_bad_handler_answers(self):
        for answer in self.ANSWERS:
            handler = register(lambda exc, answer=answer: answer)
            with self.subTest(answer=answer):
                want = outcome(lambda: b"a\xffb".decode("ascii", handler))
                self.assertTrue(isinstance(want, type) and issubclass(want, Exception))
                for name, data in ((P + "windows-1252", b"a\x81b"),
                                   (P + "euc-jp", b"a\xa1b"), (P + "utf-8", b"a\xffb")):
                    self.assertIs(outcome(lambda: data.decode(name, handler)), want, name)
                if isinstance(answer, tuple) and answer and isinstance(answer[0], bytes):
                    continue  # bytes are a good answer when encoding
                text = "a\U0001f600b"
                want = outcome(lambda: text.encode("ascii", handler))
                for name in (P + "koi8-r", P + "euc-jp", P + "iso-2022-cn"):
                    self.assertIs(outcome(lambda: text.encode(name, handler)), want, name)

    def test_errors_attribute(self):
        # As Python's incremental codecs written in C (the multibyte ones): a str, never
        # deleted.
        for kind in ("getincrementalencoder", "getincrementaldecoder"):
            python = getattr(codecs, kind)("cp932")("replace")
            ours = getattr(codecs, kind)(P + "euc-jp")("replace")
            with self.subTest(kind=kind):
                self.assertEqual(ours.errors, "replace")
                for obj in (python, ours):
                    with self.assertRaises(AttributeError):
                        del obj.errors
                    with self.assertRaises(TypeError):
                        obj.errors = 1
                    obj.errors = "ignore"
                    self.assertEqual(obj.errors, "ignore")


class Uninitialised(unittest.TestCase):
    def test_subclasses_initialised_through_the_codecs_base_classes(self):
        # Each kind subclassed as the standard library's codecs are, its __init__ leaving
        # the qeliconv part out; run apart so that a crash fails the test and nothing else.
        script = textwrap.dedent("""
            import codecs, gc, io, qeliconv
            info = codecs.lookup("qeliconv-iso-2022-cn")
            kinds = [(info.incrementalencoder, codecs.IncrementalEncoder, ()),
                     (info.incrementaldecoder, codecs.IncrementalDecoder, ()),
                     (info.streamwriter, codecs.StreamWriter, (io.BytesIO(),)),
                     (info.streamreader, codecs.StreamReader, (io.BytesIO(b"x"),))]
            for cls, base, stream in kinds:
                class Child(cls):
                    def __init__(self, *args):
                        base.__init__(self, *args)
                obj = Child(*stream, "replace")
                assert obj.errors == "replace", obj.errors
                obj.errors = "ignore"
                assert obj.errors == "ignore"
                try:
                    del obj.errors
                except AttributeError:
                    pass
                targets = [obj] if stream else [obj, cls.__new__(cls)]
                for target in targets:
                    calls = ["reset", "getstate", "encode", "decode", "write", "read",
                             "setstate"]
                    for call in calls:
                        method = getattr(target, call, None)
                        if method is None:
                            continue
                        for args in ((), ("x",), (b"x",), (0,), ((b"", 0),), ((b"", 1),)):
                            try:
                                method(*args)
                            except (TypeError, AttributeError, ValueError,
                                    NotImplementedError):
                                pass
                    try:
                        target.errors = "strict"
                        target.errors
                    except AttributeError:
                        pass
                del obj, targets
                gc.collect()
            print("survived")
        """)
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             env=os.environ.copy(), timeout=120)
        self.assertEqual((run.returncode, run.stdout.strip()), (0, "survived"), run.stderr)


class Interpreter(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("QELICONV_PYTHON"), "run by hand, not by CTest")
    def test_run_by_the_interpreter_built_for(self):
        built_for = os.environ["QELICONV_PYTHON"]
        self.assertEqual(os.path.realpath(sys.executable), os.path.realpath(built_for))
        self.assertTrue(qeliconv._qeliconv.__file__.endswith(
            __import__("sysconfig").get_config_var("EXT_SUFFIX")))


if __name__ == "__main__":
    unittest.main()
