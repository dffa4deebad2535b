// euc-kr: EUC-KR as the WHATWG Encoding Standard has it, which is Windows code page 949
// (Unified Hangul Code): ASCII, and lead/trail pairs over index euc-kr, whose leads 0x81..0xA0
// and trails below 0xA1 carry the 8822 hangul syllables KS X 1001 lacks. The conversion is
// the host's lead/trail engine.
#include <qeliconv/host.h>
#include <qeliconv/leadtrail.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

namespace {

constexpr const char* const names_list[] = {"euc-kr", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr leadtrail_single singles[] = {{0x0000, 0x80, 0x00, LEADTRAIL_BOTH}};
constexpr leadtrail_bytes leads[] = {{0x81, 0xFE}};
constexpr leadtrail_bytes trails[] = {{0x41, 0xFE}};  // the index has holes where no trail is

constexpr leadtrail_scheme scheme = {
    .singles = singles,
    .single_count = 1,
    .leads = leads,
    .lead_count = 1,
    .trails = trails,
    .trail_count = 1,
    .private_first = 0,
    .private_count = 0,
    .private_ucs = 0,
    .pairs = nullptr,
    .pair_count = 0,
    .aliases = nullptr,
    .alias_count = 0,
    .excluded_first = 0,
    .excluded_count = 0,
    .last_pointer = nullptr,
    .last_pointer_count = 0,
};

constexpr module_need needs[] = {
    {MODULE_KIND_CCS, "_index-euc-kr", nullptr},
    {0, nullptr, nullptr},
};

constexpr scheme_ops ops = {
    .open = &qel_iconv_leadtrail_open,
    .close = &qel_iconv_leadtrail_close,
    .reset = &qel_iconv_leadtrail_reset,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // one or two bytes a character
    .encode = &qel_iconv_leadtrail_convert_from_ucs,
    .decode = &qel_iconv_leadtrail_convert_to_ucs,
    .extra = &scheme,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, needs);
