// iso-10646-ucs-4: any 32-bit value as a four-byte unit.
//
// Written most significant byte first after a leading byte-order mark 0000FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. A 0000FEFF
// anywhere else is U+FEFF. No range check in either direction but the host's special
// values (U+FFFE, 0xFFFF, 0xFFFFFFFF): values beyond the UCS code space pass through and
// are the target's to refuse.
#include <qeliconv/host.h>
#include <qeliconv/module.h>

#include <qeliconv/scheme_module.hpp>

#include "ucs_units.hpp"

namespace {

constexpr const char* const names_list[] = {"iso-10646-ucs-4", "ucs-4", "ucs4", nullptr};

const char* const* names(ces_instance*) { return names_list; }

constexpr ucs_units::form form = {4, 0, ucs_units::any_32};

constexpr scheme_ops ops = {
    .open = &qel_iconv_ces_open_func,
    .close = &qel_iconv_ces_close_func,
    .reset = &qel_iconv_ces_reset_func,
    .names = &names,
    .bits = &qel_iconv_ces_nbits8,
    .width = &qel_iconv_ces_zero,  // the mark makes it vary
    .encode = &ucs_units::encode_marked,
    .decode = &ucs_units::decode_marked,
    .extra = &form,
};

}  // namespace

QEL_SCHEME_MODULE(ops, &qel_iconv_mod_noevent, nullptr);
