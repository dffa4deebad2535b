# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by run.sh: the tools each client needs, qeliconv's scratch install, the clients'
# Debian sources and the locales libarchive's tests ask for.

have() {
  case $1 in
    *.h) printf '#include <%s>\n' "$1" | cc -E -x c - >/dev/null 2>&1 ;;
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}
debian_package_of() {
  case $1 in
    autoreconf) echo autoconf ;;
    libtoolize) echo libtool ;;
    dpkg-source) echo dpkg-dev ;;
    zlib.h) echo zlib1g-dev ;;
    localedef | /usr/share/i18n/*) echo locales ;;
    ninja) echo ninja-build ;;
    cc) echo gcc ;;
    *) echo "$1" ;;
  esac
}

apt_updated=0
# need WHAT TOOL...: installs what is missing with apt-get when root; otherwise WHAT is skipped.
need() {
  local what=$1 t missing=() pkgs=()
  shift
  for t in "$@"; do
    have "$t" || { missing+=("$t"); pkgs+=("$(debian_package_of "$t")"); }
  done
  [ ${#missing[@]} = 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "$what: installing ${pkgs[*]} with apt-get"
    if [ "$apt_updated" = 0 ]; then
      logged "$logs/apt-update.log" apt-get update || true
      apt_updated=1
    fi
    logged "$logs/apt-install.log" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y --no-install-recommends "${pkgs[@]}" || true
    missing=()
    for t in "$@"; do have "$t" || missing+=("$t"); done
    [ ${#missing[@]} = 0 ] && return 0
  fi
  skip_client "$what" "missing ${missing[*]} (Debian packages ${pkgs[*]}: apt-get install them)"
  return 1
}

client_tools() {
  case $1 in
    libxml2) need libxml2 dpkg-source autoreconf automake libtoolize make cc zlib.h ;;
    git) need git dpkg-source make cc perl zlib.h ;;
    libarchive)
      need libarchive dpkg-source cmake ninja cc localedef /usr/share/i18n/locales/ja_JP ;;
  esac
}

install_qeliconv() {
  local b=$work/qeliconv/build pc
  need qeliconv cmake ninja c++ pkg-config python3 || return 1
  P=$work/qeliconv/prefix
  # A scratch folder shared with another checkout holds a build of that one: start afresh.
  if [ -f "$b/CMakeCache.txt" ] &&
     ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$checkout" "$b/CMakeCache.txt"; then
    rm -rf "$b"
  fi
  logged "$logs/qeliconv-configure.log" cmake -S "$checkout" -B "$b" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$P" \
    -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_PYTHON=OFF || return 1
  logged "$logs/qeliconv-build.log" cmake --build "$b" -j "$jobs" || return 1
  rm -rf "$P"
  logged "$logs/qeliconv-install.log" cmake --install "$b" || return 1
  pc=$(find "$P" -name qeliconv-iconv.pc | head -n 1)
  [ -n "$pc" ] || { echo "   no qeliconv-iconv.pc under $P"; return 1; }
  export PKG_CONFIG_PATH=${pc%/*}
  QEL_CFLAGS=$(pkg-config --cflags qeliconv-iconv)
  QEL_LIBS=$(pkg-config --libs qeliconv-iconv)
  QEL_LIBDIR=$(pkg-config --variable=libdir qeliconv)
  QEL_INCLUDEDIR=$(pkg-config --variable=includedir qeliconv)
  say "qeliconv: $(pkg-config --modversion qeliconv-iconv), cflags $QEL_CFLAGS, libs $QEL_LIBS"
}

# The deb-src lines apt-get source needs, copied from the machine's deb lines for the run only.
deb_src_list=/etc/apt/sources.list.d/qeliconv-real-clients-src.list
deb_src_sources=/etc/apt/sources.list.d/qeliconv-real-clients-src.sources
deb_src_added=0
add_deb_src() {
  local f
  [ "$deb_src_added" = 1 ] && return 0
  [ "$(id -u)" = 0 ] || return 1
  deb_src_added=1
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$deb_src_list" ] &&
      sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done >"$deb_src_list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$deb_src_sources" ] &&
      { sed 's/^Types:.*/Types: deb-src/' "$f"; echo; }
  done >"$deb_src_sources"
  say "apt: deb-src lines added for this run ($deb_src_list, $deb_src_sources)"
  logged "$logs/apt-update-src.log" apt-get update || true
}
drop_deb_src() {
  [ "$deb_src_added" = 1 ] || return 0
  deb_src_added=0
  rm -f "$deb_src_list" "$deb_src_sources"
  say "apt: deb-src lines removed"
  apt-get update >"$logs/apt-update-after.log" 2>&1 || true
}

source_tree() {  # NAME VERSION: the extracted tree of that upstream version, if cached
  local d
  for d in "$work/sources/$1-$2"*/; do
    [ -f "$d/debian/changelog" ] && { echo "${d%/}"; return 0; }
  done
  return 0
}
has_source() { [ -n "$(apt-cache showsrc "$1" 2>/dev/null | sed -n 1p)" ]; }
# fetch_source NAME VERSION: sets fetched to the tree, from the cache or apt-get source.
fetch_source() {
  fetched=$(source_tree "$1" "$2")
  [ -n "$fetched" ] && return 0
  if ! has_source "$1"; then
    add_deb_src || true
    if ! has_source "$1"; then
      skip_client "$1" "apt knows no source package $1: no deb-src line" \
        "(as root the script adds one for the run)"
      return 1
    fi
  fi
  say "$1: apt-get source $1 into $work/sources"
  if ! (cd "$work/sources" && logged "$logs/fetch-$1.log" apt-get source "$1"); then
    skip_client "$1" "apt-get source $1 failed (see $logs/fetch-$1.log)"
    return 1
  fi
  fetched=$(source_tree "$1" "$2")
  [ -n "$fetched" ] && return 0
  skip_client "$1" "the registry's source of $1 is not upstream version $2 (see $logs/fetch-$1.log)"
  return 1
}

# The locales libarchive's filename-encoding tests switch to, made from the C library's
# charmaps into a scratch folder (LOCPATH).
make_locales() {
  local locale input charmap name
  LOCALES=$work/locales
  mkdir -p "$LOCALES"
  for locale in en_US:UTF-8:en_US.UTF-8 ru_RU:CP1251:ru_RU.CP1251 ru_RU:KOI8-R:ru_RU.KOI8-R \
    ru_RU:IBM866:ru_RU.CP866 ja_JP:EUC-JP:ja_JP.eucJP ja_JP:SHIFT_JIS:ja_JP.SJIS; do
    IFS=: read -r input charmap name <<<"$locale"
    [ -f "$LOCALES/$name/LC_CTYPE" ] && continue
    localedef -c -i "$input" -f "$charmap" "$LOCALES/$name" >>"$logs/localedef.log" 2>&1 || true
    [ -f "$LOCALES/$name/LC_CTYPE" ] ||
      say "libarchive: locale $name could not be made (see $logs/localedef.log)"
  done
}
