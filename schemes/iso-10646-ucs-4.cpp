// SPDX-License-Identifier: MIT
// iso-10646-ucs-4: any 32-bit value as a four-byte unit.
//
// Written most significant byte first after a leading byte-order mark 0000FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. A 0000FEFF
// anywhere else is U+FEFF. No range check in either direction but the host's special
// values (U+FFFE, 0xFFFF, 0xFFFFFFFF): values beyond the UCS code space pass through and
// are the target's to refuse.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"iso-10646-ucs-4", "ucs-4", "ucs4", nullptr};

QEL_UCS_FORM_MODULE(marked, nullptr);
