// SPDX-License-Identifier: MIT
// ucs-2-marked: the Basic Multilingual Plane as 16-bit units in the machine's byte order,
// after a byte-order mark, as the system iconv's UNICODE.
//
// Written as the mark, then the units, in the machine's order. Read in either order: a mark
// where the text starts (also after reset) sets the order and is consumed alone
// (UCS_STATE_ONLY); without one, the machine's order. FE FF anywhere else is U+FEFF;
// surrogates, U+FFFE and 0xFFFF are no characters in either direction.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"ucs-2-marked", nullptr};

QEL_UCS_FORM_MODULE(marked, &form);
