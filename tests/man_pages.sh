#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every function the public header declares (QEL_API) has a manual page of its own name in
# the page folder: the page itself, or a one-line `.so` page pointing at the page that
# describes it, whose NAME section lists it and whose SYNOPSIS declares it.
set -euo pipefail
header=$1 pages=$2
functions=$(sed -nE 's/^QEL_API[^(]*[^a-z0-9_](qel_[a-z0-9_]+) *\(.*/\1/p' "$header")
[ -n "$functions" ] || { echo "no QEL_API functions found in $header"; exit 1; }
failed=0 count=0
for f in $functions; do
  count=$((count + 1))
  page=$pages/$f.3
  if [ ! -f "$page" ]; then
    echo "$f: no page $page"; failed=1; continue
  fi
  target=$(sed -n '1s/^\.so man3\///p' "$page")
  if [ -n "$target" ]; then
    page=$pages/$target
    [ -f "$page" ] || { echo "$f: $f.3 points at $target, which is not there"; failed=1; continue; }
  fi
  # NAME: the lines between .SH NAME and the next .SH; SYNOPSIS likewise.
  name=$(sed -n '/^\.SH NAME/,/^\.SH/p' "$page")
  synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$page")
  grep -qE "(^|[ ,])$f([ ,]|$)" <<<"$name" || { echo "$f: not in the NAME of $page"; failed=1; }
  grep -qE "[ *]$f\(" <<<"$synopsis" || { echo "$f: not declared in the SYNOPSIS of $page"; failed=1; }
done
[ "$failed" = 0 ] || exit 1
echo "$count functions, each with its page"
