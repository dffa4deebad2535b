# SPDX-License-Identifier: MIT
"""State across calls as io.TextIOWrapper uses it: the encoder's "mark written" when a file is
appended to, the decoder's shift state through getstate()/setstate() and so tell() and seek()."""

import codecs
import io
import os
import tempfile
import unittest

import qeliconv

P = qeliconv.PREFIX
MODULES = [m for m, _ in qeliconv.modules()]

# The modules whose encoder writes a byte-order mark before a text.
MARKED = ["utf-16", "utf-32", "iso-10646-ucs-2", "ucs-2-marked", "iso-10646-ucs-4"]
BMP_ONLY = ("iso-10646-ucs-2", "ucs-2-marked")

# Every module whose decoder carries state from one piece to the next, with a text of several
# lines whose shifts, designations, runs or mark put that state everywhere. Texts are written
# through the codec; extra bytes, where the encoder never writes what the decoder reads, are
# added after it.
STATEFUL = {
    "unicode-1-1-utf-7": ("Grüße, 中文\n€ and \U0001f600 +plus-\nplain\né-\n", b""),
    "utf-7-imap": ("INBOX/Grüße\n& 中文 \U0001f600\nplain\n", b""),
    "iso-2022-cn": ("中文與漢字\nplain 中 text\n乂 in plane 2\n\n中\n", b""),
    "iso-2022-jp": ("日本語\nabc 漢字 ok\n",
                    b"\x1b(I12\x1b(Jx\\y\n\x1b$BF|\x1b(B\nz\x1b$BK\\\x1b(B\n"),
    "iso-2022-cn-ext": ("中文與漢字 ¢\n丨 in plane 3, 𠂆 in 4\n乂\n\n中\n", b""),
    "iso-2022-jp-2": ("日本語 café\nΕλληνικά ¥1\n한국어 简体\n\nx\n", b""),
    "iso-2022-kr": ("한국어\nplain 한 text\n\n국\n", b"\x0e\x47\x51\x0f\n"),
    # A base and its mark read from one code, and a base held for the mark that may follow.
    "iso-2022-jp-3": ("日本語 𠀋か゚か\nｶﾅ ¥1 丂\n\nか", b""),
    "iso-2022-jp-2004": ("日本語 𠀋か゚か\n俱 丂\n\nか", b""),
    "iso-2022-jp-3-python": ("日本語 𠀋か゚か\n丂\n\nか", b""),
    "utf-16": ("a€\n\U0001f600b\nc\n", b""),
    "utf-32": ("a€\n\U0001f600b\nc\n", b""),
    "iso-10646-ucs-2": ("a€\nb\nc\n", b""),
    "ucs-2-marked": ("a€\nb\nc\n", b""),
    "iso-10646-ucs-4": ("a€\n\U0001f600b\nc\n", b""),
    "hz-gb-2312": ("中文与汉字 ~\nplain 中 text\n", b"~{VPND~}~\n~{VP~}\n"),
    # A letter that may take a mark is held until the next byte shows whether one follows.
    "tcvn5712-1": ("Tiếng Việt\nà á ả ã ạ\n", b""),
    "windows-1258-iconv": ("Tiếng Việt\nHà Nội, Huế\n", b""),
    "windows-1255-iconv": ("שלום עולם\nבית ספר\n", b""),
    # A vowel sign before its consonant, and a consonant whose virama a u sign may replace.
    "tscii": ("கொக்கு கெ ஸ்ரீ\nஸு க்ஷ கௌ\n", b"\xa6\xb8\x8a"),
    # SO and SI around the pairs; the extra bytes: an empty shift and the next line.
    "ibm-930_p120-1999": ("ｶﾀｶﾅ 日本語\nABC 漢字 1\n\n字\n", b"\x0e\x0f\xc1\x25"),
    "ibm-939_p120-1999": ("日本語 text\nabc 漢字 ｶﾅ\n\n字\n", b"\x0e\x0f\x81\x25"),
    "ibm-933_p110-1995": ("한국어\nplain 한 text\n\n국\n", b"\x0e\x0f\x81\x25"),
    "ibm-1364_p110-2007": ("한국어 똠방각하\nplain 한 text\n\n국\n", b"\x0e\x0f\x81\x25"),
    "ibm-935_p110-1999": ("简体中文\nplain 中 text\n\n中\n", b"\x0e\x0f\x81\x25"),
    "ibm-1388_p103-2001": ("简体中文 镕\nplain 中 text\n\n中\n", b"\x0e\x0f\x81\x25"),
    "ibm-937_p110-1999": ("繁體中文\nplain 中 text\n\n中\n", b"\x0e\x0f\x81\x25"),
    "ibm-1371_p100-1999": ("繁體中文 €\nplain 中 text\n\n中\n", b"\x0e\x0f\x81\x25"),
    # A base that may take a mark is held until the next character decides.
    "ibm-1390_p110-2003": ("か゚か 日本語\nABC 𠀋 1\n\n字\n", b"\x0e\x0f\xc1\x25"),
    "ibm-1399_p110-2003": ("か゚か 日本語\nabc 𠀋 €\n\n字\n", b"\x0e\x0f\x81\x25"),
}


def stateful_bytes(module):
    text, extra = STATEFUL[module]
    return text.encode(P + module) + extra


def decoder_flags(cookie):
    # io.TextIOWrapper's cookie: the position in its low 64 bits, the decoder's flags above.
    return (cookie >> 64) & 0xFFFFFFFF


class EncoderMark(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "t.txt")

    def tearDown(self):
        self.dir.cleanup()

    def test_appending_writes_no_second_mark(self):
        for module in MARKED:
            name = P + module
            with self.subTest(module=module):
                with open(self.path, "w", encoding=name) as f:
                    f.write("a")
                with open(self.path, "a", encoding=name) as f:
                    f.write("b\U0001f600" if module not in BMP_ONLY else "b")
                with open(self.path, "r+", encoding=name) as f:
                    f.seek(0, io.SEEK_END)
                    f.write("c")
                with open(self.path, encoding=name) as f:
                    want = "ab\U0001f600c" if module not in BMP_ONLY else "abc"
                    self.assertEqual(f.read(), want)
                # Written over from the start, the text gets its mark again.
                with open(self.path, "r+", encoding=name) as f:
                    f.seek(0)
                    f.write("x")
                with open(self.path, "rb") as f:
                    self.assertEqual(f.read(len("x".encode(name))), "x".encode(name))

    def test_setstate_protocol(self):
        # As Python's utf-16 encoder: a non-zero state while the mark is to come, 0 after it;
        # setstate(0) goes on without a mark, a non-zero state starts a text again.
        for module in MARKED:
            name = P + module
            with self.subTest(module=module):
                enc = codecs.getincrementalencoder(name)()
                self.assertNotEqual(enc.getstate(), 0)
                whole = enc.encode("ab")
                self.assertEqual(enc.getstate(), 0)
                enc.setstate(0)
                self.assertEqual(enc.encode("b"), whole[len("a".encode(name)):])
                enc.setstate(enc.getstate() or 2)
                self.assertEqual(enc.encode("ab"), whole)
                enc.reset()
                self.assertNotEqual(enc.getstate(), 0)
                with self.assertRaises(TypeError):
                    enc.setstate("0")

    def test_every_module_continues_a_text(self):
        # io.TextIOWrapper over a stream that holds a text already: what it writes continues
        # that text, for every module alike.
        for module in MODULES:
            name = P + module
            try:
                first, whole = "a".encode(name), "ab".encode(name)
            except UnicodeEncodeError:
                continue
            with self.subTest(module=module):
                buf = io.BytesIO(first)
                buf.seek(0, io.SEEK_END)
                f = io.TextIOWrapper(buf, encoding=name)
                f.write("b")
                f.flush()
                self.assertEqual(buf.getvalue().decode(name), "ab")
                if module in MARKED:
                    self.assertEqual(buf.getvalue(), whole)


class DecoderState(unittest.TestCase):
    def test_stateful_modules_are_all_listed(self):
        # A module whose decoder reports a state is one the tests below cover.
        sample = "aé€中文日本語한국어ｶ\U0001f600\n+&~\\"
        for module in MODULES:
            name = P + module
            data = sample.encode(name, "ignore")
            dec = codecs.getincrementaldecoder(name)("ignore")
            flags = 0
            for i in range(len(data)):
                dec.decode(data[i:i + 1])
                flags |= dec.getstate()[1]
            if flags:
                self.assertIn(module, STATEFUL)

    def test_getstate_setstate_at_every_cut(self):
        for module in STATEFUL:
            name = P + module
            data = stateful_bytes(module)
            text = data.decode(name)
            with self.subTest(module=module):
                states = set()
                for cut in range(len(data) + 1):
                    first = codecs.getincrementaldecoder(name)()
                    head = first.decode(data[:cut])
                    state = first.getstate()
                    states.add(state[1])
                    # A decoder of its own, set to the state, reads the rest as the first does.
                    second = codecs.getincrementaldecoder(name)()
                    second.setstate(state)
                    self.assertEqual(head + second.decode(data[cut:], final=True), text,
                                     cut)
                    first.setstate(state)
                    self.assertEqual(head + first.decode(data[cut:], final=True), text, cut)
                self.assertGreater(len(states), 1)  # the text does put state in the decoder

    def test_setstate_refuses_states_it_never_gave(self):
        cn = codecs.getincrementaldecoder(P + "iso-2022-cn")()
        cn.decode(b"\x1b$)A\x0e")
        state = cn.getstate()
        self.assertNotEqual(state[1], 0)
        jp = codecs.getincrementaldecoder(P + "iso-2022-jp")()
        for bad in (state, (b"", 0x7FFFFFF0), (b"", -1)):
            with self.assertRaises(ValueError):
                jp.setstate(bad)
        self.assertEqual(jp.decode(b"ok"), "ok")  # unchanged by the refusals
        with self.assertRaises(TypeError):
            cn.setstate((b"", "1"))
        cn.setstate((b"", 0))
        self.assertEqual(cn.decode(b"VP"), "VP")  # 0 is the state of a text's start

    def test_text_io_wrapper_tell_and_seek_everywhere(self):
        for module in STATEFUL:
            name = P + module
            data = stateful_bytes(module)
            text = data.decode(name)
            for chunk in (1, 3, 16, 8192):
                with self.subTest(module=module, chunk=chunk):
                    f = io.TextIOWrapper(io.BytesIO(data), encoding=name, newline="")
                    f._CHUNK_SIZE = chunk
                    cookies = []
                    while True:
                        cookies.append(f.tell())
                        if not f.read(1):
                            break
                    self.assertEqual(len(cookies), len(text) + 1)
                    for k, cookie in enumerate(cookies):
                        f.seek(cookie)
                        self.assertEqual(f.read(), text[k:], k)
                    # Lines, and a seek back after reading on.
                    f.seek(0)
                    marks = []
                    while True:
                        marks.append((f.tell(), f.read()))
                        f.seek(marks[-1][0])
                        if not f.readline():
                            break
                    self.assertEqual(marks[0][1], text)
                    for cookie, rest in reversed(marks):
                        f.seek(cookie)
                        self.assertEqual(f.read(), rest)
                    if chunk == 1 and module not in BMP_ONLY:
                        self.assertTrue(any(decoder_flags(c) for c in cookies))
                    f.close()

    def test_writing_and_reading_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.txt")
            for module in STATEFUL:
                name = P + module
                # Closing the file does not end the text (as for Python's own stateful
                # codecs): the last character is one that closes a run before it.
                text = STATEFUL[module][0] * 40 + "."
                with self.subTest(module=module):
                    with open(path, "w", encoding=name, newline="") as f:
                        f.write(text)
                    with open(path, encoding=name, newline="") as f:
                        lines, cookies = [], []
                        while True:
                            cookies.append(f.tell())
                            line = f.readline()
                            if not line:
                                break
                            lines.append(line)
                        self.assertEqual("".join(lines), text)
                        for i in range(0, len(lines), 7):
                            f.seek(cookies[i])
                            self.assertEqual(f.read(), "".join(lines[i:]))


if __name__ == "__main__":
    unittest.main()
