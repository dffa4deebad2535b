// SPDX-License-Identifier: MIT
// The temporary file that -o OUTPUT is written to: made beside OUTPUT, so that a rename
// replaces it at once, and removed by every signal that ends the command while it exists.
#ifndef QELICONV_TOOLS_TEMP_FILE_HPP
#define QELICONV_TOOLS_TEMP_FILE_HPP

#include <string>

namespace qel::command {

// Makes the temporary file for `target` in its folder: its name, cut where the folder's name
// limit asks for it, then ".qeliconv-" and six random characters. Returns the open descriptor
// and sets `temp`, or -1 with errno.
int make_temp_beside(const std::string& target, std::string& temp);

// Ends the temporary file made last: renamed over `target` when `keep`, else removed. False
// with errno when the rename failed; the temporary file is removed then.
bool finish_temp(const std::string& temp, const std::string& target, bool keep);

}  // namespace qel::command

#endif
