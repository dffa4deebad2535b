# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by run.sh: how each client is built (control, then qeliconv) and how its own suite
# is run. Each run writes results/CLIENT-VARIANT.tsv (test, status, note) for results.py.

# copy_tree SOURCE DEST: a build tree of its own for a client that builds only in its source.
copy_tree() {
  rm -rf "$2"
  mkdir -p "${2%/*}"
  cp -a "$1" "$2"
}
# The control build is kept between runs (its source does not change); qeliconv's is redone.
reuse_control() {  # VARIANT STAMP
  [ "$1" = control ] && [ "$fresh" = 0 ] && [ -f "$2" ]
}
# links_qeliconv VARIANT BINARY: the qeliconv build must use libqeliconv, the control must not.
links_right() {
  local uses=0
  ldd "$2" 2>/dev/null | grep -q libqeliconv && uses=1
  if [ "$1" = qeliconv ] && [ "$uses" = 0 ]; then
    echo "   $2 does not link libqeliconv"
    return 1
  fi
  if [ "$1" = control ] && [ "$uses" = 1 ]; then
    echo "   $2 links libqeliconv in the control build"
    return 1
  fi
}
build_failed() {  # CLIENT VARIANT
  printf 'build\tfail\tthe %s build failed (logs in %s)\n' "$2" "$logs" >"$results/$1-$2.tsv"
}

# --- libxml2: runtest, testapi, testchar, and xmllint over documents in many encodings ---
build_libxml2() {  # SOURCE TREE VARIANT
  local src=$1 t=$2 v=$3 flags=()
  reuse_control "$v" "$t/.qel-built" && return 0
  [ "$v" = qeliconv ] && flags=(CPPFLAGS="$QEL_CFLAGS" LIBS="$QEL_LIBS"
    LDFLAGS="-Wl,-rpath,$QEL_LIBDIR")
  copy_tree "$src" "$t"
  (cd "$t" && logged "$logs/libxml2-$v-autoreconf.log" autoreconf -fi) || return 1
  (cd "$t" && logged "$logs/libxml2-$v-configure.log" ./configure --without-python \
    --without-icu --without-lzma "${flags[@]}") || return 1
  (cd "$t" && logged "$logs/libxml2-$v-make.log" make -j"$jobs" all runtest testapi testchar) ||
    return 1
  links_right "$v" "$t/.libs/libxml2.so" || return 1
  touch "$t/.qel-built"
}
# Builds CLIENT from SRC twice, on the system iconv and on qeliconv (build_CLIENT SRC TREE V),
# and runs its suite on each build that succeeded (suite_CLIENT TREE V OUT), its logs in OUT.
# A control that does not build ends the client; a qeliconv build that fails is a result.
both_builds() {
  local client=$1 src=$2 what=$3 v t out
  for v in control qeliconv; do
    t=$work/$client/$v
    say "$client: $v: building in $t"
    if ! "build_$client" "$src" "$t" "$v"; then
      [ "$v" = control ] && return 1
      build_failed "$client" "$v"
      continue
    fi
    say "$client: $v: $what"
    out=$logs/$client-$v
    rm -rf "$out"
    mkdir -p "$out"
    "suite_$client" "$t" "$v" "$out"
  done
}

run_libxml2() { both_builds libxml2 "$1" "runtest, testapi, testchar, xmllint probes"; }
suite_libxml2() {
  local t=$1 v=$2 out=$3
  (cd "$t" && stdbuf -oL -eL ./runtest -v >"$out/runtest.log" 2>&1) || true
  (cd "$t" && ./testapi >"$out/testapi.log" 2>&1) || true
  (cd "$t" && ./testchar >"$out/testchar.log" 2>&1) || true
  python3 "$here/probes.py" xmllint "$t/xmllint" "$out/xmllint" >"$out/xmllint.tsv"
  {
    printf 'build\tpass\t\n'
    python3 "$here/results.py" libxml2 "$out"
    cat "$out/xmllint.tsv"
  } >"$results/libxml2-$v.tsv"
}

# --- git: the t/ scripts about commit encodings, working-tree-encoding and i18n output ---
git_scripts="t3900-i18n-commit t0028-working-tree-encoding t8005-blame-i18n t3901-i18n-patch
  t4201-shortlog t4205-log-pretty-formats t6006-rev-list-format t5100-mailinfo t4210-log-i18n
  t3902-quoted t4014-format-patch t9350-fast-export t7102-reset t4041-diff-submodule-option
  t3920-crlf-messages"
build_git() {
  local src=$1 t=$2 v=$3
  reuse_control "$v" "$t/.qel-built" && return 0
  copy_tree "$src" "$t"
  printf '%s\n' NO_CURL=1 NO_OPENSSL=1 NO_TCLTK=1 NO_GETTEXT=1 NO_PYTHON=1 NO_EXPAT=1 \
    >"$t/config.mak"
  if [ "$v" = qeliconv ]; then
    printf 'BASIC_CFLAGS += %s\nEXTLIBS += %s -Wl,-rpath,%s\n' "$QEL_CFLAGS" "$QEL_LIBS" \
      "$QEL_LIBDIR" >>"$t/config.mak"
  fi
  (cd "$t" && logged "$logs/git-$v-make.log" make -j"$jobs" all) || return 1
  links_right "$v" "$t/git" || return 1
  touch "$t/.qel-built"
}
run_git() { both_builds git "$1" "the encoding test scripts"; }
suite_git() {
  local t=$1 v=$2 out=$3 s
  for s in $git_scripts; do
    [ -f "$t/t/$s.sh" ] || printf 'no script %s\n' "$s" >"$out/$s.log"
  done
  # shellcheck disable=SC2016,SC2086
  printf '%s\n' $git_scripts | xargs -P "$jobs" -I{} sh -c \
    'cd "$1/t" && [ -f "$2.sh" ] && sh "./$2.sh" >"$3/$2.log" 2>&1; exit 0' sh "$t" {} "$out"
  {
    printf 'build\tpass\t\n'
    # shellcheck disable=SC2086
    python3 "$here/results.py" git "$out" $git_scripts
  } >"$results/git-$v.tsv"
}
# 5000 commits whose messages say `encoding ISO-8859-1`, shown in UTF-8 by each build.
git_speed() {
  local repo=$work/git/speed-repo v t secs
  if [ ! -x "$work/git/control/git" ] || [ ! -x "$work/git/qeliconv/git" ]; then
    say "speed: skipped: a git build is missing"
    return 1
  fi
  export GIT_CONFIG_NOSYSTEM=1 HOME=$work/git
  if [ ! -f "$repo/.qel-made" ]; then
    rm -rf "$repo"
    "$work/git/control/git" init -q --bare --template= "$repo"
    python3 "$here/probes.py" fast-import 5000 |
      "$work/git/control/git" --git-dir="$repo" fast-import --quiet
    touch "$repo/.qel-made"
  fi
  : >"$results/speed"
  for v in control qeliconv; do
    t=$work/git/$v/git
    "$t" --git-dir="$repo" log --encoding=UTF-8 --format=%s main >"$logs/speed-$v.out"
    secs=$(python3 "$here/probes.py" time 5 "$t" --git-dir="$repo" log --encoding=UTF-8 \
      --format=%s main)
    printf '%s\t%s\n' "$v" "$secs" >>"$results/speed"
  done
  if cmp -s "$logs/speed-control.out" "$logs/speed-qeliconv.out"; then
    printf 'output\tsame\n' >>"$results/speed"
  else
    printf 'output\tdiffers (%s, %s)\n' "$logs/speed-control.out" "$logs/speed-qeliconv.out" \
      >>"$results/speed"
  fi
}

# --- libarchive: its whole ctest suite, with the locales its tests switch to ---
build_libarchive() {
  local src=$1 b=$2 v=$3 flags=()
  reuse_control "$v" "$b/.qel-built" && return 0
  rm -rf "$b"
  # Its CMake does not read pkg-config and looks for a library called iconv.
  [ "$v" = qeliconv ] && flags=(-DCMAKE_C_FLAGS="-I$QEL_INCLUDEDIR"
    -DICONV_INCLUDE_DIR="$QEL_INCLUDEDIR/qeliconv" -DLIBICONV_PATH="$QEL_LIBDIR/libqeliconv.so"
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath,$QEL_LIBDIR"
    -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-rpath,$QEL_LIBDIR")
  logged "$logs/libarchive-$v-cmake.log" cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF "${flags[@]}" || return 1
  logged "$logs/libarchive-$v-build.log" cmake --build "$b" -j "$jobs" || return 1
  links_right "$v" "$(find "$b" -name 'libarchive.so*' -type f | head -n 1)" || return 1
  touch "$b/.qel-built"
}
run_libarchive() {
  make_locales
  both_builds libarchive "$1" "ctest, bsdtar probes"
}
suite_libarchive() {
  local b=$1 v=$2 out=$3
  # The whole output of every test: the skip messages are read from it.
  LOCPATH=$LOCALES ctest --test-dir "$b" -j "$jobs" --output-junit "$out/junit.xml" \
    --test-output-size-passed 1000000 --test-output-size-failed 1000000 \
    >"$out/ctest.log" 2>&1 || true
  LOCPATH=$LOCALES LC_ALL=en_US.UTF-8 python3 "$here/probes.py" bsdtar "$b/bin/bsdtar" \
    "$out/bsdtar" >"$out/bsdtar.tsv"
  {
    printf 'build\tpass\t\n'
    python3 "$here/results.py" libarchive "$out/junit.xml"
    cat "$out/bsdtar.tsv"
  } >"$results/libarchive-$v.tsv"
}
