// SPDX-License-Identifier: MIT
// A C++ program that uses an installed libqeliconv: UTF-8 to KOI8-R, replacing what KOI8-R
// lacks.
#include <qeliconv/qeliconv.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Converts one short string in a single pass and returns 0 only when both the output bytes and the
// replacement count are as expected.
int main() {
  qel_iconv_t cd = qel_iconv_open("koi8-r", "utf-8");
  if (cd == reinterpret_cast<qel_iconv_t>(-1)) {
    std::perror("qel_iconv_open");
    return 1;
  }
  const uint32_t star = '*';
  // Set before converting, so that the euro sign comes out as '*'.
  qel_iconv_set_replacement(cd, &star, 1);
  std::string in = "\xd0\x9c\xd0\xb8\xd1\x80 \xe2\x82\xac", out(64, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t ileft = in.size(), oleft = out.size();
  qel_iconv_status st{};
  // The null-input call flushes into the room the first call left, and runs only if that one
  // succeeded.
  if (qel_iconv_ex(cd, &ip, &ileft, &op, &oleft, QEL_ICONV_REPLACE, &st) == size_t(-1) ||
      qel_iconv(cd, nullptr, nullptr, &op, &oleft) == size_t(-1)) {
    std::perror("qel_iconv");
    return 1;
  }
  qel_iconv_close(cd);
  // oleft is the unused room: 64 - 59 leaves 5 bytes, three letters, the space and the star.
  out.resize(out.size() - oleft);
  if (out != "\xed\xc9\xd2 *" || st.replaced != 1) {
    std::fprintf(stderr, "unexpected output (%zu bytes, %zu replaced)\n", out.size(),
                 st.replaced);
    return 1;
  }
  std::puts("koi8-r: 4 bytes, 1 replaced");
  return 0;
}
