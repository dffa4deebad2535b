// SPDX-License-Identifier: MIT
// ucs-2le: the Basic Multilingual Plane as 16-bit units, least significant byte first,
// without byte-order mark (U+FEFF is a character); surrogates are no characters.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"ucs-2le", nullptr};

QEL_UCS_FORM_MODULE(plain, &form);
