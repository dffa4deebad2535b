// SPDX-License-Identifier: MIT
// iso-2022-jp: the 7-bit Japanese mail encoding (RFC 1468) as the WHATWG Encoding Standard
// reads and writes it: ASCII, JIS X 0201 Roman and JIS X 0208 behind escape sequences, and
// on reading also the half-width katakana of ESC ( I. The conversion is the host's
// ISO-2022-JP engine; this module gives the JIS X 0208 table and the katakana map.
#include <qeliconv/host.h>
#include <qeliconv/iso2022jp.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "iso-2022-jp_katakana.hpp"

namespace {

constexpr const char* const names_list[] = {"iso-2022-jp", "csISO2022JP" /* IANA, WHATWG */,
                                            nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "_index-jis0208", nullptr},
    {0, nullptr, nullptr},
};

constexpr iso2022jp_scheme scheme = {qel::iso2022jp::katakana};

constexpr scheme_ops ops = {
    .open = &qel_iconv_iso2022jp_open,
    .close = &qel_iconv_iso2022jp_close,
    .reset = &qel_iconv_iso2022jp_reset,
    .names = &names,
    .bits = &qel_iconv_ces_nbits7,
    .width = &qel_iconv_ces_zero,  // escapes make it vary
    .encode = &qel_iconv_iso2022jp_convert_from_ucs,
    .decode = &qel_iconv_iso2022jp_convert_to_ucs,
    .extra = &scheme,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
