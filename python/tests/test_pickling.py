# SPDX-License-Identifier: MIT
"""The codecs pickle by name: what comes back is the receiving process's own codec of the same
module, and a decoder in the middle of a text refuses rather than lose its state."""

import codecs
import pickle
import subprocess
import sys
import unittest

import qeliconv  # noqa: F401 (registers the codecs)


class Pickling(unittest.TestCase):
    def test_pickled_by_name(self):
        info = codecs.lookup("qeliconv-cp273")
        things = [info, info.encode, info.decode, codecs.getdecoder("qeliconv-iso-2022-jp"),
                  info.incrementaldecoder("replace"), info.incrementalencoder("ignore")]
        for thing in things:
            with self.subTest(thing=thing):
                data = pickle.dumps(thing)
                self.assertLess(len(data), 200)  # a name, not the tables
        info2, enc, dec, jp, idec, ienc = (pickle.loads(pickle.dumps(t)) for t in things)
        self.assertIs(info2, info)
        self.assertEqual(enc("Äpfel")[0], b"J\x97\x86\x85\x93")
        self.assertEqual(dec(b"J\x97\x86\x85\x93")[0], "Äpfel")
        self.assertEqual(jp(b"\x1b$B$3\x1b(B")[0], "こ")
        self.assertEqual((idec.errors, idec.decode(b"J\x97", True)), ("replace", "Äp"))
        self.assertEqual(ienc.errors, "ignore")

    def test_in_a_process_that_never_imported_qeliconv(self):
        data = pickle.dumps(codecs.getdecoder("qeliconv-cp037"))
        code = ("import pickle, sys; d = pickle.loads(sys.stdin.buffer.read()); "
                "print(d(b'\\xc8\\x85\\x93\\x93\\x96')[0])")
        out = subprocess.run([sys.executable, "-c", code], input=data, capture_output=True,
                             check=True).stdout
        self.assertEqual(out, b"Hello\n")

    def test_a_decoder_in_the_middle_of_a_text(self):
        decoder = codecs.getincrementaldecoder("qeliconv-iso-2022-jp")()
        decoder.decode(b"\x1b$B")
        with self.assertRaises(pickle.PicklingError):
            pickle.dumps(decoder)
        decoder.reset()
        self.assertEqual(pickle.loads(pickle.dumps(decoder)).decode(b"$3", True), "$3")


if __name__ == "__main__":
    unittest.main()
