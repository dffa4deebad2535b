// wchar_t: this platform's wchar_t: the 31-bit values of ISO 10646 as 32-bit units
// in the machine's byte order, without byte-order mark.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "ucs_units.hpp"

static_assert(sizeof(wchar_t) == 4, "wchar_t is UCS-4 here");

namespace {

constexpr const char* const names_list[] = {"wchar_t", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr ucs_units::form form = {4, __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, ucs_units::ucs_31};

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &ucs_units::width,
    .encode = &ucs_units::encode_plain,
    .decode = &ucs_units::decode_plain,
    .extra = &form,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
