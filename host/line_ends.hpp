// SPDX-License-Identifier: MIT
// QEL_ICONV_OPT_SWAP_LFNL: on the sides that are EBCDIC sets with the standard line ends
// (0x15 NEL, 0x25 LF), the two bytes trade places on their way in and out.
#ifndef QELICONV_HOST_LINE_ENDS_HPP
#define QELICONV_HOST_LINE_ENDS_HPP

#include <qeliconv/qeliconv.h>

namespace qel::host {

// Wraps the converter's loop in the swap where `swap` and a side has those line ends, and
// unwraps it otherwise.
void set_line_end_swap(qel_iconv_converter* cd, bool swap);

}  // namespace qel::host

#endif
