#!/usr/bin/env bash
# The installed tree works on its own: modules found beside the library, no variable set.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qeliconv lib/libqeliconv.so lib/qeliconv/us-ascii.so lib/qeliconv/_direct_ccs.so \
         include/qeliconv/qeliconv.h include/qeliconv/module.h lib/pkgconfig/qeliconv.pc \
         lib/cmake/qeliconv/qeliconvConfig.cmake; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
[ ! -e "$prefix/lib/qeliconv/test-14bit.so" ] || { echo "test module installed"; exit 1; }
out=$(printf 'caf\xe9\n' | env -u QELICONV_PATH "$prefix/bin/qeliconv" -f iso-8859-1 -t iso-8859-1)
[ "$out" = "$(printf 'caf\xe9')" ] || { echo "conversion from the installed tree failed"; exit 1; }
echo "1 passed, 0 failed"
