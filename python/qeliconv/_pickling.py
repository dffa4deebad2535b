# SPDX-License-Identifier: MIT
"""The codecs pickle by name, so that a codec handed to another process (a Dask worker, a
multiprocessing pool) is that process's own codec of the same module: the library's
converters cannot cross a process, a module's name can. Unpickling imports qeliconv, which
registers the codecs there too."""

import codecs
import copyreg
import pickle

from . import _qeliconv


def codec_info(module):
    """The CodecInfo of the module `module` (a name qeliconv.lookup gives)."""
    from . import _codec_info
    return _codec_info(module)


def codec(module):
    from . import _codec
    return _codec(module)


def incremental(module, kind, errors):
    """A new incremental encoder or decoder (`kind`) of `module` with the handler `errors`."""
    info = codec_info(module)
    factory = info.incrementalencoder if kind == "encoder" else info.incrementaldecoder
    return factory(errors)


class CodecInfo(codecs.CodecInfo):
    """A CodecInfo that pickles as the name of its module."""

    def __reduce__(self):
        return codec_info, (self.name[len("qeliconv-"):],)


def reduce_encoder(encoder, module):
    # An encoder keeps no state that a new one lacks but an open UTF-7 run or ISO 2022 shift,
    # which a process cannot hand to another: it goes over as a new text, as after reset().
    return incremental, (module, "encoder", encoder.errors)


def reduce_decoder(decoder, module):
    if decoder.getstate() != (b"", 0):
        raise pickle.PicklingError(
            f"a qeliconv-{module} decoder in the middle of a text cannot be pickled: its state "
            "holds only in this process (pickle it before decoding or after reset())")
    return incremental, (module, "decoder", decoder.errors)


copyreg.pickle(_qeliconv.Codec, lambda c: (codec, (c.module,)))
