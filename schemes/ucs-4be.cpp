// SPDX-License-Identifier: MIT
// ucs-4be: the 31-bit values of ISO 10646 (0 to 0x7FFFFFFF) as 32-bit units, most
// significant byte first, without byte-order mark (U+FEFF is a character). Surrogates are
// invalid both ways, as in utf-32.
#include <qeliconv/forms/forms.hpp>

constexpr const char* const names_list[] = {"ucs-4be", nullptr};

QEL_UCS_FORM_MODULE(plain, &form);
