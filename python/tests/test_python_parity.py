# SPDX-License-Identifier: MIT
"""For the sets Python's own codecs also have: the same results, but for the codes where
the catalogue chose differently, named here code by code."""

import glob
import os
import unittest

from parity import differences, pairs

CATALOGUE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                         "tables", "catalogue")


def twin_rows():
    """The system's tables beside a catalogue set (NAME-iconv, base set:NAME): the codes their
    catalogue rows read otherwise than the set, as 'CODE:U+XXXX' or 'CODE:-'."""
    rows = {}
    for path in glob.glob(os.path.join(CATALOGUE, "*.tsv")):
        for line in open(path, encoding="utf-8"):
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 5 or not cols[0].endswith("-iconv") or not cols[3].startswith("set:"):
                continue
            changed = {}
            for d in cols[4].split():
                code, value = d.split("=")
                changed[code.upper()] = "-" if value == "-" else "U+" + value.upper()
            rows[cols[0]] = (cols[3][4:], changed)
    return rows

# module: the bytes that decode differently, then the characters that encode differently
# ("CODE:ours/Python's"; a scheme has only the second: a character one side cannot write or
# the other cannot read back). Every other module that Python has agrees in every code.
DIFFERENCES = {
    # IBM's table writes U+203E OVERLINE as the macron 0xBC, one way.
    'cp1140': (
        '',
        'U+203E:bc/-'),
    # The C1 controls 0x80..0x90 that Python passes through are unmapped in the catalogue.
    'cp720': (
        '80:-/U+0080 81:-/U+0081 84:-/U+0084 86:-/U+0086 8D:-/U+008D 8E:-/U+008E 8F:-/U+008F '
        '90:-/U+0090',
        'U+0080:-/80 U+0081:-/81 U+0084:-/84 U+0086:-/86 U+008D:-/8d U+008E:-/8e U+008F:-/8f '
        'U+0090:-/90'),
    # The system iconv's table, which Python's departs from in the unassigned bytes, the yen
    # sign, overline and em dash (tests/tables/cp932-python.tsv has every code); the near
    # forms both write one way (U+00A2 as 0x8191, ...) are listed as they do not read back.
    'cp932': (
        'U+0080:-/80 U+00A2:8191/8191 U+00A3:8192/8192 U+00A5:5c/- U+00AC:81ca/81ca '
        'U+2014:815c/- U+2016:8161/8161 U+203E:7e/- U+2212:817c/817c U+301C:8160/8160 '
        'U+F8F0:-/a0 U+F8F1:-/fd U+F8F2:-/fe U+F8F3:-/ff'),
    # Python writes YEN SIGN and OVERLINE as ASCII 0x5C/0x7E one way; FULLWIDTH TILDE is in
    # JIS X 0212 here.
    'euc-jp': (
        'U+00A5:-/5c U+203E:-/7e U+FF5E:8fa2b7/-'),
    # The catalogue follows HP's original table (the spacing accents as mathematical signs,
    # 0xBE private use).
    'hp-roman8': (
        'A9:U+2035/U+02CB AA:U+2227/U+02C6 AC:U+223C/U+02DC B0:U+203E/U+00AF BE:U+E023/U+0192',
        'U+00AF:-/b0 U+0192:-/be U+02C6:-/aa U+02CB:-/a9 U+02DC:-/ac U+2035:a9/- U+203E:b0/- '
        'U+2227:aa/- U+223C:ac/- U+E023:be/-'),
    # The catalogue has the 1987 edition, without the 2003 additions.
    'iso-8859-7': (
        'A4:-/U+20AC A5:-/U+20AF AA:-/U+037A',
        'U+037A:-/aa U+20AC:-/a4 U+20AF:-/a5'),
    # The system iconv's: the upper halves of ISO 8859-1 and -7 behind ESC N, which Python's
    # codec reads but writes only through JIS X 0212 (so not at all where that lacks them), the
    # euro sign from ISO 8859-7, not KS C 5601; JIS X 0201 katakana; FULLWIDTH TILDE from JIS X
    # 0212; the 2002 edition's U+327E. Python writes ESC, SO and SI as themselves.
    'iso-2022-jp-2': (
        'U+000E:-/0e U+000F:-/0f U+001B:-/1b U+00A0:1b2e411b4e20/- U+00AB:1b2e411b4e2b/- '
        'U+00B5:1b2e411b4e35/- U+00BB:1b2e411b4e3b/- U+037A:1b2e461b4e2a/- '
        'U+20AC:1b2e461b4e24/1b24284322661b2842 U+20AF:1b2e461b4e25/- '
        'U+327E:1b24284322681b2842/- U+FF5E:1b24284422371b2842/1b24284322261b2842 '
        'U+FF61:1b2849211b2842/- U+FF62:1b2849221b2842/- U+FF63:1b2849231b2842/- '
        'U+FF64:1b2849241b2842/- U+FF65:1b2849251b2842/- U+FF66:1b2849261b2842/- '
        'U+FF67:1b2849271b2842/- U+FF68:1b2849281b2842/- U+FF69:1b2849291b2842/- '
        'U+FF6A:1b28492a1b2842/- U+FF6B:1b28492b1b2842/- U+FF6C:1b28492c1b2842/- '
        'U+FF6D:1b28492d1b2842/- U+FF6E:1b28492e1b2842/- U+FF6F:1b28492f1b2842/- '
        'U+FF70:1b2849301b2842/- U+FF71:1b2849311b2842/- U+FF72:1b2849321b2842/- '
        'U+FF73:1b2849331b2842/- U+FF74:1b2849341b2842/- U+FF75:1b2849351b2842/- '
        'U+FF76:1b2849361b2842/- U+FF77:1b2849371b2842/- U+FF78:1b2849381b2842/- '
        'U+FF79:1b2849391b2842/- U+FF7A:1b28493a1b2842/- U+FF7B:1b28493b1b2842/- '
        'U+FF7C:1b28493c1b2842/- U+FF7D:1b28493d1b2842/- U+FF7E:1b28493e1b2842/- '
        'U+FF7F:1b28493f1b2842/- U+FF80:1b2849401b2842/- U+FF81:1b2849411b2842/- '
        'U+FF82:1b2849421b2842/- U+FF83:1b2849431b2842/- U+FF84:1b2849441b2842/- '
        'U+FF85:1b2849451b2842/- U+FF86:1b2849461b2842/- U+FF87:1b2849471b2842/- '
        'U+FF88:1b2849481b2842/- U+FF89:1b2849491b2842/- U+FF8A:1b28494a1b2842/- '
        'U+FF8B:1b28494b1b2842/- U+FF8C:1b28494c1b2842/- U+FF8D:1b28494d1b2842/- '
        'U+FF8E:1b28494e1b2842/- U+FF8F:1b28494f1b2842/- U+FF90:1b2849501b2842/- '
        'U+FF91:1b2849511b2842/- U+FF92:1b2849521b2842/- U+FF93:1b2849531b2842/- '
        'U+FF94:1b2849541b2842/- U+FF95:1b2849551b2842/- U+FF96:1b2849561b2842/- '
        'U+FF97:1b2849571b2842/- U+FF98:1b2849581b2842/- U+FF99:1b2849591b2842/- '
        'U+FF9A:1b28495a1b2842/- U+FF9B:1b28495b1b2842/- U+FF9C:1b28495c1b2842/- '
        'U+FF9D:1b28495d1b2842/- U+FF9E:1b28495e1b2842/- U+FF9F:1b28495f1b2842/-'),
    # Python writes ESC, SO and SI as themselves, which change the state of any reader.
    'iso-2022-jp-2004': (
        'U+000E:-/0e U+000F:-/0f U+001B:-/1b'),
    # The same, and U+9B1C, which Python reads from 2-93-27 but refuses to write; both write
    # the 2000 edition's U+9B1D by that code, one way.
    'iso-2022-jp-3-python': (
        'U+000E:-/0e U+000F:-/0f U+001B:-/1b U+9B1C:1b2428507d3b1b2842/- '
        'U+9B1D:1b2428507d3b1b2842/1b2428507d3b1b2842'),
    # The system iconv's KS X 1001 has the 2002 edition's U+327E; Python writes ESC, SO and SI
    # as themselves, which change the state of any reader.
    'iso-2022-kr': (
        'U+000E:-/0e U+000F:-/0f U+001B:-/1b U+327E:1b2429430e22680f/-'),
    # The catalogue's older Mac OS Greek: soft hyphen at 0x9C, no euro.
    'mac-greek': (
        '9C:U+00AD/U+20AC FF:U+F8A0/U+00AD',
        'U+00AD:9c/ff U+20AC:-/9c U+F8A0:ff/-'),
    # The catalogue's Macintosh is the older Mac OS Roman, before the euro and Apple's 1998
    # revisions.
    'macintosh': (
        'A5:U+2219/U+2022 C4:U+E023/U+0192 C6:U+0394/U+2206 C9:U+22EF/U+2026 D0:U+2014/U+2013 '
        'D1:U+2013/U+2014 D7:U+25C6/U+25CA DB:U+00A4/U+20AC F0:-/U+F8FF F6:-/U+02C6 F7:-/U+02DC '
        'F8:U+203E/U+00AF',
        'U+00A4:db/- U+00AF:-/f8 U+0192:-/c4 U+02C6:-/f6 U+02DC:-/f7 U+0394:c6/- U+2013:d1/d0 '
        'U+2014:d0/d1 U+2022:-/a5 U+2026:-/c9 U+203E:f8/- U+20AC:-/db U+2206:-/c6 U+2219:a5/- '
        'U+22EF:c9/- U+25C6:d7/- U+25CA:-/d7 U+E023:c4/- U+F8FF:-/f0'),
    # The C1 controls 0x80..0x9F that Python passes through are unmapped in the catalogue.
    'tis-620': (
        '80:-/U+0080 81:-/U+0081 82:-/U+0082 83:-/U+0083 84:-/U+0084 85:-/U+0085 86:-/U+0086 '
        '87:-/U+0087 88:-/U+0088 89:-/U+0089 8A:-/U+008A 8B:-/U+008B 8C:-/U+008C 8D:-/U+008D '
        '8E:-/U+008E 8F:-/U+008F 90:-/U+0090 91:-/U+0091 92:-/U+0092 93:-/U+0093 94:-/U+0094 '
        '95:-/U+0095 96:-/U+0096 97:-/U+0097 98:-/U+0098 99:-/U+0099 9A:-/U+009A 9B:-/U+009B '
        '9C:-/U+009C 9D:-/U+009D 9E:-/U+009E 9F:-/U+009F',
        'U+0080:-/80 U+0081:-/81 U+0082:-/82 U+0083:-/83 U+0084:-/84 U+0085:-/85 U+0086:-/86 '
        'U+0087:-/87 U+0088:-/88 U+0089:-/89 U+008A:-/8a U+008B:-/8b U+008C:-/8c U+008D:-/8d '
        'U+008E:-/8e U+008F:-/8f U+0090:-/90 U+0091:-/91 U+0092:-/92 U+0093:-/93 U+0094:-/94 '
        'U+0095:-/95 U+0096:-/96 U+0097:-/97 U+0098:-/98 U+0099:-/99 U+009A:-/9a U+009B:-/9b '
        'U+009C:-/9c U+009D:-/9d U+009E:-/9e U+009F:-/9f'),
}


class SameAsPython(unittest.TestCase):
    def test_every_code(self):
        compared = 0
        paired = dict(pairs())
        twins = twin_rows()
        for module, py in paired.items():
            with self.subTest(module=module, python=py):
                got = differences(module, py)
                base = twins.get(module, (None,))[0]
                if paired.get(base) == py and base not in DIFFERENCES:
                    # Python's codec is the catalogue's set this table stands beside: they
                    # differ in the codes the table's catalogue row reads otherwise.
                    read = {d.split(":")[0]: d.split(":")[1].split("/")[0]
                            for d in got[0].split()}
                    self.assertEqual(read, twins[module][1])
                    continue
                want = DIFFERENCES.get(module, ("", "") if isinstance(got, tuple) else "")
                self.assertEqual(got, want)
                compared += 1
        self.assertGreater(compared, 60)


if __name__ == "__main__":
    unittest.main()
