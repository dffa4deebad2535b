// SPDX-License-Identifier: MIT
// utf-32be: Unicode scalar values as 32-bit units, most significant byte first, without
// byte-order mark (U+FEFF is a character); surrogates and values above U+10FFFF are invalid
// both ways.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"utf-32be", nullptr};

QEL_UCS_FORM_MODULE(plain, &form);
