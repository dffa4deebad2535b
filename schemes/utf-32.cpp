// SPDX-License-Identifier: MIT
// utf-32: Unicode scalar values as 32-bit units. Written as the byte-order mark FF FE 00 00,
// then least significant byte first, as the system iconv, ICU and Python write it here; read
// in the order of a mark where the text starts (consumed alone), least significant byte first
// without one, as the system iconv and Python read it. Surrogates and values above U+10FFFF
// are invalid both ways.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"utf-32", nullptr};

QEL_UCS_FORM_MODULE(marked, &form);
