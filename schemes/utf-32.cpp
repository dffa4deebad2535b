// SPDX-License-Identifier: MIT
// utf-32: Unicode scalar values as 32-bit units. Written as the byte-order mark
// 00 00 FE FF, then most significant byte first; read in the order of a mark where the text
// starts (consumed alone), most significant byte first without one. Surrogates and values
// above U+10FFFF are invalid both ways.
#include "ucs_units.hpp"

constexpr const char* const names_list[] = {"utf-32", nullptr};

QEL_UCS_FORM_MODULE(4, 0, scalar, marked);
