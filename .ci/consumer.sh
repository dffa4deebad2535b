#!/usr/bin/env bash
# The installed library as a consumer sees it: install build/ into a temporary prefix, then
# build and run the programs of tests/consumer/ against it, once through pkg-config and once
# through find_package(qeliconv). No module path is set: the installed library finds its
# modules beside itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/share/man/man1/qeliconv.1" ] || { echo "consumer: man page not installed"; exit 1; }
unset QELICONV_PATH

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags qeliconv)
libs=$(pkg-config --libs qeliconv)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Werror $flags tests/consumer/convert.c $libs -Wl,-rpath,"$prefix/lib" \
  -o "$work/convert_c"
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Werror $flags tests/consumer/convert.cpp $libs -Wl,-rpath,"$prefix/lib" \
  -o "$work/convert_cpp"
"$work/convert_c"
"$work/convert_cpp"

cmake -S tests/consumer -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/convert_c"
"$work/cmake/convert_cpp"
echo "consumer: pkg-config and find_package builds converted"
