// SPDX-License-Identifier: MIT
// setuid_probe LIB NAME...: loads the library LIB by its path, as a privileged program's own
// library would be found, opens a converter from each NAME to UTF-8 and prints one line per
// name: "NAME: ok", or "NAME: refused: " and the library's reason ("none" without one).
// privileged_test installs a copy of it set-user-ID root and runs it as an unprivileged user.
#include <dlfcn.h>
#include <qeliconv/qeliconv.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib) {
    std::printf("cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto open = reinterpret_cast<decltype(&qel_iconv_open)>(dlsym(lib, "qel_iconv_open"));
  auto close = reinterpret_cast<decltype(&qel_iconv_close)>(dlsym(lib, "qel_iconv_close"));
  auto reason =
      reinterpret_cast<decltype(&qel_iconv_open_reason)>(dlsym(lib, "qel_iconv_open_reason"));
  if (!open || !close || !reason) return 2;
  for (int i = 2; i < argc; ++i) {
    qel_iconv_t cd = open("utf-8", argv[i]);
    if (cd != reinterpret_cast<qel_iconv_t>(-1)) {
      std::printf("%s: ok\n", argv[i]);
      close(cd);
    } else {
      const char* why = reason();
      std::printf("%s: refused: %s\n", argv[i], why ? why : "none");
    }
  }
  return 0;
}
