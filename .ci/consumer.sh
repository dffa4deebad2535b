#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed library as a consumer sees it: install build/ into a temporary prefix, then
# build and run the programs of tests/consumer/ against it, once through pkg-config and once
# through find_package(qeliconv). No module path is set: the installed library finds its
# modules beside itself. Then the same against a multiarch install (CMAKE_INSTALL_LIBDIR
# lib/x86_64-linux-gnu), from a second build of the library and command that takes its
# modules from build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset QELICONV_PATH

find_iconv() {  # FOLDER LIB CMAKE-ARGS...: builds tests/consumer/find_iconv there, runs its probe
  cmake -S tests/consumer/find_iconv -B "$1" -G Ninja -DCMAKE_BUILD_RPATH="$2" "${@:3}" >/dev/null &&
    cmake --build "$1" >/dev/null && "$1/probe"
}

consume() {  # PREFIX LIBDIR TAG
  local prefix=$1 lib=$1/$2 out=$work/$3
  mkdir -p "$out"
  for page in man1/qeliconv.1 man3/qeliconv.3 man3/qel_iconv_open.3 man3/qel_iconv_close.3; do
    [ -f "$prefix/share/man/$page" ] || { echo "consumer: $page not installed"; exit 1; }
  done
  export PKG_CONFIG_PATH=$lib/pkgconfig
  local flags libs
  flags=$(pkg-config --cflags qeliconv)
  libs=$(pkg-config --libs qeliconv)
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Werror $flags tests/consumer/convert.c $libs -Wl,-rpath,"$lib" \
    -o "$out/convert_c"
  # shellcheck disable=SC2086
  c++ -std=c++17 -Wall -Werror $flags tests/consumer/convert.cpp $libs -Wl,-rpath,"$lib" \
    -o "$out/convert_cpp"
  "$out/convert_c"
  "$out/convert_cpp"
  # convert_c opens iso-10646-ucs-2 as csUnicode, a name that only the installed name index
  # gives: the same modules in a folder without the index refuse it.
  [ -f "$lib/qeliconv/names.index" ] || { echo "consumer: names.index not beside the modules"; exit 1; }
  mkdir -p "$out/noindex"
  cp "$lib/qeliconv/iso-10646-ucs-2.so" "$lib/qeliconv/utf-8.so" "$out/noindex/"
  if printf '\xfe\xff\0a' | QELICONV_PATH="$out/noindex" "$prefix/bin/qeliconv" -f csUnicode \
    -t utf-8 >/dev/null 2>&1; then
    echo "consumer: csUnicode opens without names.index; convert_c should use a name only it gives"
    exit 1
  fi

  cmake -S tests/consumer -B "$out/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_RPATH="$lib" >/dev/null
  cmake --build "$out/cmake" >/dev/null
  "$out/cmake/convert_c"
  "$out/cmake/convert_cpp"
  # An unmodified iconv(3) program, through <iconv.h> of qeliconv-iconv.
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Werror $(pkg-config --cflags qeliconv-iconv) tests/consumer/iconv3/recode.c \
    $(pkg-config --libs qeliconv-iconv) -Wl,-rpath,"$lib" -o "$out/recode"
  nm -u "$out/recode" | grep -q ' qel_iconv_open_system@QELICONV_' && ! nm -u "$out/recode" | grep -q ' iconv_open' ||
    { echo "consumer: the iconv(3) program does not call libqeliconv"; exit 1; }
  "$out/recode"
  # An unchanged CMake project on find_package(Iconv) and Iconv::Iconv, pointed at qeliconv
  # by the line README gives; its probe says which library its iconv_open is in.
  local iconv_line=(-DIconv_INCLUDE_DIR="$prefix/include/qeliconv" -DIconv_LIBRARY="$lib/libqeliconv.so")
  local got
  got=$(find_iconv "$out/find_iconv" "$lib" "${iconv_line[@]}") || true
  [[ $got == "$lib"/libqeliconv.so* ]] || { echo "consumer: FindIconv gave ${got:-no probe that builds and runs}, not qeliconv"; exit 1; }
  # Left alone, FindIconv takes the C library's iconv and keeps that answer in its cache, so a
  # folder configured before needs Iconv_IS_BUILT_IN=OFF as well.
  if got=$(find_iconv "$out/find_iconv_libc" "$lib" 2>/dev/null); then
    [[ $got != *libqeliconv* ]] || { echo "consumer: FindIconv took qeliconv unasked"; exit 1; }
    got=$(find_iconv "$out/find_iconv_libc" "$lib" -DIconv_IS_BUILT_IN=OFF "${iconv_line[@]}") || true
    [[ $got == "$lib"/libqeliconv.so* ]] ||
      { echo "consumer: FindIconv reconfigured gave ${got:-no probe that builds and runs}, not qeliconv"; exit 1; }
  fi
  printf 'caf\xe9\n' | "$prefix/bin/qeliconv" -f latin1 -t utf-8 >/dev/null
  # A module of one's own, built against the installed headers (docs/modules.md), loaded
  # from its own folder through QELICONV_PATH beside the installed modules.
  mkdir -p "$out/mymodules"
  # shellcheck disable=SC2046
  c++ -std=c++20 -O2 -fPIC -shared -fvisibility=hidden -fno-exceptions -fno-rtti -nostartfiles \
    -Wl,-z,defs -Wl,--as-needed $(pkg-config --cflags qeliconv) tests/consumer/module/example-646.cpp \
    $(pkg-config --libs qeliconv) -o "$out/mymodules/example-646.so"
  [ "$(nm -D --defined-only "$out/mymodules/example-646.so" | awk '{print $3}')" = iconv_module ] ||
    { echo "consumer: the example module exports more than iconv_module"; exit 1; }
  local converted
  converted=$(printf 'Price: #5 @ 2' | QELICONV_PATH="$out/mymodules:$lib/qeliconv" \
    "$prefix/bin/qeliconv" -f example-646 -t utf-8)
  [ "$converted" = "$(printf 'Price: \xc2\xa35 \xc2\xa7 2')" ] ||
    { echo "consumer: the example module did not convert: $converted"; exit 1; }
  echo "consumer: $3: pkg-config, find_package(qeliconv) and find_package(Iconv) builds converted"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
consume "$work/prefix" "$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")" plain

multiarch=lib/x86_64-linux-gnu
cmake -S . -B "$work/build-multiarch" -G Ninja -DQEL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_LIBDIR=$multiarch -DQEL_MODULES_FROM="$build/lib/qeliconv" >/dev/null
cmake --build "$work/build-multiarch" >/dev/null
cmake --install "$work/build-multiarch" --prefix "$work/multiarch" >/dev/null
[ -f "$work/multiarch/$multiarch/libqeliconv.so" ] && [ -f "$work/multiarch/$multiarch/qeliconv/utf-8.so" ] &&
  [ ! -e "$work/multiarch/lib/libqeliconv.so" ] && [ ! -e "$work/multiarch/lib/qeliconv" ] || { echo "consumer: not the multiarch layout"; exit 1; }
consume "$work/multiarch" $multiarch multiarch
