# SPDX-License-Identifier: MIT
"""Side by side with Python's own codecs: what differs, code by code."""

import codecs

import qeliconv
from helpers import encode_spans, every_bmp_character, module_kind

P = qeliconv.PREFIX

# Schemes whose names Python's codecs give an older standard: compared with the codec they
# are made to match instead.
MATCHES = {"euc-kr": "cp949", "iso-2022-jp-3-python": "iso2022_jp_3"}
# WHATWG's forms, compared with Python in their own tests (the lead/trail tests,
# tests/web_text_test.cpp); the system iconv's tables, compared with it
# (tests/jisx0213_test.cpp, tests/iso2022_jp3_test.cpp, and the double-byte tables code by
# code against the departures of tests/tables/NAME-python.tsv in tests/dbcs_test.cpp); the
# system's composing readings of CP1255 and CP1258, which no codec of Python's has (its
# cp1255 and cp1258 are windows-1255 and windows-1258), compared with the system iconv in
# tests/combining_test.cpp.
ELSEWHERE = {"shift_jis", "big5", "gb18030", "gbk", "iso-2022-jp", "euc-jisx0213",
             "shift_jisx0213", "euc-jp-ms", "windows-1255-iconv", "windows-1258-iconv",
             "cp936", "cp950", "johab", "big5-hkscs", "iso-2022-jp-3"}


def python_codec(module, others):
    """The name of Python's own codec for the module, or None."""
    if module in MATCHES:
        return MATCHES[module]
    if module in ELSEWHERE:
        return None
    for name in (module, *others):
        try:
            info = codecs.lookup(name)
        except LookupError:
            continue
        if not info.name.startswith(P):
            return info.name
    return None


def pairs():
    for module, others in qeliconv.modules():
        py = python_codec(module, others)
        if py:
            yield module, py


def _decode(data, name):
    try:
        return data.decode(name)
    except UnicodeDecodeError:
        return None


def _show(x):
    return "-" if x is None else "U+%04X" % ord(x) if isinstance(x, str) else x.hex()


def byte_set_differences(module, py):
    """'CODE:ours/python' for each byte that decodes differently, and 'U+XXXX:ours/python'
    for each character that encodes differently."""
    ours = P + module
    dec = []
    for b in range(256):
        x, y = _decode(bytes([b]), ours), _decode(bytes([b]), py)
        if x != y:
            dec.append("%02X:%s/%s" % (b, _show(x), _show(y)))
    bmp = every_bmp_character()
    codes = []
    for name in (ours, py):
        data, spans = encode_spans(bmp, name)
        bad = {i for s, e, _ in spans for i in range(s, e)}
        it = iter(data)
        codes.append({c: bytes([next(it)]) for i, c in enumerate(bmp) if i not in bad})
    enc = ["%s:%s/%s" % (_show(c), _show(codes[0].get(c)), _show(codes[1].get(c)))
           for c in bmp if codes[0].get(c) != codes[1].get(c)]
    return " ".join(dec), " ".join(enc)


def _encode(c, name):
    try:
        return c.encode(name)
    except UnicodeEncodeError:
        return None


def scheme_differences(module, py):
    """'U+XXXX:ours/python' for each character that one of them cannot write or that the
    other cannot read back from what it wrote."""
    ours = P + module
    out = []
    for c in every_bmp_character():
        a, b = _encode(c, ours), _encode(c, py)
        if (a is None) != (b is None) or (b is not None and _decode(b, ours) != c) or (
                a is not None and _decode(a, py) != c):
            out.append("%s:%s/%s" % (_show(c), _show(a), _show(b)))
    return " ".join(out)


def differences(module, py):
    if module_kind(module) == "byte":
        return byte_set_differences(module, py)
    return scheme_differences(module, py)
