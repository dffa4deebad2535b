// SPDX-License-Identifier: MIT
// iso-10646-ucs-2: Basic Multilingual Plane characters as two-byte units.
//
// Written most significant byte first after a leading byte-order mark U+FEFF. Read in
// either order: a mark where the text starts (also after reset) sets the order and is
// consumed alone (UCS_STATE_ONLY); without one, most significant byte first. FE FF
// anywhere else is U+FEFF; U+FFFE and 0xFFFF are no characters in either direction. Units
// are values: surrogates pass unpaired.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"iso-10646-ucs-2", "csUnicode", "ucs-2", nullptr};

QEL_UCS_FORM_MODULE(marked, nullptr);
