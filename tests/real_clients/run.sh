#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Three real iconv(3) programs with their own test suites, each built twice from its Debian
# source: once plainly (the control: the C library's iconv) and once against qeliconv installed
# from this checkout (pkg-config qeliconv-iconv). Prints a side-by-side summary per client and
# exits 1 when qeliconv's results differ from the control's, 0 when they agree, 2 on a setup
# fault, 3 when every client was skipped. A client whose source or tools cannot be had is
# skipped with the reason. Not run by CI: it needs the Debian source registry and some minutes
# of building. See docs/real-clients.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
work=${QEL_CLIENTS_WORK:-$checkout/build/real-clients}
jobs=${QEL_CLIENTS_JOBS:-6}
clients="libxml2 git libarchive"
speed=0
fresh=0

usage() {
  cat <<EOF
usage: tests/real_clients/run.sh [--work DIR] [--jobs N] [--only "CLIENT..."] [--speed] [--fresh]
  --work DIR   scratch folder: sources, builds, logs (default build/real-clients of the
               checkout, or \$QEL_CLIENTS_WORK); downloaded sources are kept there for next time
  --jobs N     parallel build and test jobs (default 6, or \$QEL_CLIENTS_JOBS)
  --only LIST  the clients to run, of: libxml2 git libarchive (default all three)
  --speed      also time git log over 5000 ISO-8859-1 commits on both git builds
  --fresh      rebuild the control builds too (qeliconv's builds are always redone)
EOF
}
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --jobs | -j) jobs=$2; shift 2 ;;
    --only) clients=$2; shift 2 ;;
    --speed) speed=1; shift ;;
    --fresh) fresh=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
for c in $clients; do
  case $c in libxml2 | git | libarchive) ;; *) echo "run.sh: no client $c" >&2; exit 2 ;; esac
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
logs=$work/logs
results=$work/results
mkdir -p "$work/sources" "$logs" "$results"
rm -f "$results"/*
: >"$results/skipped"
export LC_ALL=C.UTF-8 TZ=UTC
unset QELICONV_PATH

say() { printf '== %s\n' "$*"; }
skip_client() {  # CLIENT REASON...
  local client=$1
  shift
  say "$client: skipped: $*"
  printf '%s\t%s\n' "$client" "$*" >>"$results/skipped"
}
# Runs a step with its output in a log; on failure shows the log's tail.
logged() {  # LOG COMMAND...
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    echo "   failed: $* (log: $log)"
    tail -n 15 "$log" | sed 's/^/   | /'
    return 1
  fi
}

# shellcheck source=tests/real_clients/setup.sh
. "$here/setup.sh"
# shellcheck source=tests/real_clients/clients.sh
. "$here/clients.sh"

trap drop_deb_src EXIT
trap 'exit 130' INT TERM

say "qeliconv: building and installing $checkout into $work/qeliconv/prefix"
install_qeliconv || exit 2

for c in $clients; do
  case $c in
    libxml2) want=2.9.14 ;;
    git) want=2.39.5 ;;
    libarchive) want=3.6.2 ;;
  esac
  if ! client_tools "$c"; then continue; fi
  if ! fetch_source "$c" "$want"; then continue; fi
  say "$c: source $fetched"
  "run_$c" "$fetched" || skip_client "$c" "its build or test run failed (see $logs)"
done
drop_deb_src

if [ "$speed" = 1 ]; then
  case " $clients " in
    *" git "*) git_speed || true ;;
    *) say "speed: skipped: git is not among the clients run" ;;
  esac
fi

python3 "$here/results.py" summary "$results"
