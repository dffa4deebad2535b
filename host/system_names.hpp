// SPDX-License-Identifier: MIT
// The names that the system's iconv_open (the C library's, glibc here) means otherwise than
// qel_iconv_open does, each with the module that reads and writes as the system's does:
// qel_iconv_open_system, which <qeliconv/iconv.h> puts under iconv_open, opens that module
// for them. Names the two mean alike (UCS-2BE, UCS-4LE, UNICODELITTLE, WCHAR_T, ...) are not
// here, nor those no module reads exactly as the system (SJIS, EUC-KR: host/aliases.inc). Matched
// as qel_iconv_open matches names: ignoring case, '-', '_' and '.'. qeliconv(3) has the same table
// for readers; keep the two alike.
#ifndef QELICONV_HOST_SYSTEM_NAMES_HPP
#define QELICONV_HOST_SYSTEM_NAMES_HPP

namespace qel::host {

struct system_name {
  const char* name;    // the system's spelling
  const char* module;  // the module with its meaning
};

// The system's UCS-2 has no mark and the machine's byte order; its UNICODE the machine's
// order after a mark it writes and reads.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QEL_MACHINE_UCS_2 "ucs-2le"
#else
#define QEL_MACHINE_UCS_2 "ucs-2be"
#endif

// qel_iconv_open: iso-10646-ucs-2 and iso-10646-ucs-4 (a mark, high byte first; UCS-2
// passes surrogates), or refused.
inline constexpr system_name system_names[] = {
    {"UCS-2", QEL_MACHINE_UCS_2},           // no mark, the machine's order
    {"UCS2", QEL_MACHINE_UCS_2},            // its other name
    {"ISO-10646/UCS2", QEL_MACHINE_UCS_2},  // likewise (glibc writes it with a last '/')
    {"OSF00010100", QEL_MACHINE_UCS_2},     // the OSF registry's numbers of the same
    {"OSF00010101", QEL_MACHINE_UCS_2},
    {"OSF00010102", QEL_MACHINE_UCS_2},
    {"UNICODE", "ucs-2-marked"},    // a mark, then the machine's order
    {"CSUNICODE", "ucs-2-marked"},  // IANA's name of ISO-10646-UCS-2; the system's UNICODE
    {"UCS-4", "ucs-4be"},           // no mark, high byte first on every machine
    {"UCS4", "ucs-4be"},
    {"ISO-10646", "ucs-4be"},
    {"ISO-10646/UCS4", "ucs-4be"},
    {"10646-1:1993/UCS4", "ucs-4be"},
    {"CSUCS4", "ucs-4be"},
    {"OSF00010104", "ucs-4be"},
    {"OSF00010105", "ucs-4be"},
    {"OSF00010106", "ucs-4be"},
    {"BIG5", "cp950"},  // and BIG-5: its CP950 table, not big5's (with HKSCS)
    {"GBK", "cp936"},   // its CP936 table, not gbk's (with GB 18030's four-byte codes)
};

#undef QEL_MACHINE_UCS_2

}  // namespace qel::host

#endif
