// SPDX-License-Identifier: MIT
// gbk: GBK (code page 936) as the WHATWG Encoding Standard reads and writes it. It reads as
// gb18030 does, four-byte codes included (the Standard has one decoder for both); it writes
// only one- and two-byte codes, and U+20AC (the euro sign) as the single byte 0x80. The
// conversion is the host's gb18030 engine around its lead/trail engine.
#include <qeliconv/gb18030.h>
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "gb18030_scheme.hpp"

namespace {

// The Standard's labels for GBK that name nothing else here (our gb2312 is EUC-CN).
constexpr const char* const names_list[] = {"gbk", "x-gbk" /* WHATWG */, nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr gb18030_scheme scheme = qel::gb18030::make_scheme(true);

constexpr scheme_ops ops = {
    .open = &qel_iconv_gb18030_open,
    .close = &qel_iconv_leadtrail_close,
    .reset = &qel_iconv_leadtrail_reset,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // one, two or four bytes a character
    .encode = &qel_iconv_gb18030_convert_from_ucs,
    .decode = &qel_iconv_gb18030_convert_to_ucs,
    .extra = &scheme,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, qel::gb18030::needs);
