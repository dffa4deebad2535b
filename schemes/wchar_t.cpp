// SPDX-License-Identifier: MIT
// wchar_t: this platform's wchar_t: the 31-bit values of ISO 10646 as 32-bit units
// in the machine's byte order, without byte-order mark. Surrogates are invalid both ways, as
// in utf-32.
#include <qeliconv/forms/forms.hpp>

static_assert(sizeof(wchar_t) == 4, "wchar_t is UCS-4 here");

constexpr const char* const names_list[] = {"wchar_t", nullptr};

QEL_UCS_FORM_MODULE(plain, &form);
