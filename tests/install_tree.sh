#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed tree works on its own: modules found beside the library, no variable set;
# and the library exports its C API only, every function with a symbol version.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/qeliconv "$libdir/libqeliconv.so" "$libdir/qeliconv/us-ascii.so" \
         "$libdir/qeliconv/_direct_ccs.so" "$libdir/qeliconv/names.index" include/qeliconv/qeliconv.h include/qeliconv/module.h \
         include/qeliconv/version.h include/qeliconv/iconv.h "$libdir/pkgconfig/qeliconv.pc" \
         "$libdir/pkgconfig/qeliconv-iconv.pc" \
         "$libdir/cmake/qeliconv/qeliconvConfig.cmake"; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
# Every page of host/man is installed, its version filled in.
mandir=$(sed -n 's/^CMAKE_INSTALL_MANDIR:PATH=//p' "$build/CMakeCache.txt")
mandir=${mandir:-share/man}
for page in "$(dirname "$0")"/../host/man/*.3; do
  installed=$prefix/$mandir/man3/$(basename "$page")
  [ -f "$installed" ] || { echo "manual page $(basename "$page") not installed"; exit 1; }
  ! grep -q '@PROJECT_VERSION@' "$installed" || { echo "$installed: no version"; exit 1; }
done
[ ! -e "$prefix/$libdir/qeliconv/test-14bit.so" ] || { echo "test module installed"; exit 1; }
out=$(printf 'caf\xe9\n' | env -u QELICONV_PATH "$prefix/bin/qeliconv" -f iso-8859-1 -t iso-8859-1)
[ "$out" = "$(printf 'caf\xe9')" ] || { echo "conversion from the installed tree failed"; exit 1; }

# Defined dynamic symbols: qel_ functions with a QELICONV_ version, and the version nodes.
symbols=$(nm -D --defined-only --with-symbol-versions "$prefix/$libdir/libqeliconv.so" | awk '{print $3}')
stray=$(grep -Ev '^(qel_[a-z0-9_]+@@QELICONV_[0-9.]+|QELICONV_[0-9.]+(@@QELICONV_[0-9.]+)?)$' \
  <<<"$symbols" || true)
[ -z "$stray" ] || { echo "exported beyond the C API or without a version:"; echo "$stray"; exit 1; }
grep -qx 'qel_iconv_open@@QELICONV_0.1' <<<"$symbols" || { echo "qel_iconv_open not at 0.1"; exit 1; }
grep -qx 'qel_iconv_version@@QELICONV_0.2' <<<"$symbols" || { echo "no qel_iconv_version"; exit 1; }
echo "2 passed, 0 failed"
