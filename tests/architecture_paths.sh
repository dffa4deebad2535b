#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file or folder that docs/architecture.md names in backquotes exists, so that the map
# keeps up with the tree: a name with a folder from the root of the tree (or, shorter, as the
# end of a path in it), a bare file name as some file of the tree. Placeholders (NAME, FROM,
# X, *) and paths outside the tree are not names of it.
# Usage: architecture_paths.sh SOURCE_DIR
set -uo pipefail
src=$1
doc=$src/docs/architecture.md
# Written at build time, not kept in the tree.
built=(names.index)
files=$(cd "$src" && find . -path ./build -prune -o -path ./.git -prune -o -print | sed 's|^\./||')
missing=0
while read -r name; do
  case $name in
    /* | *NAME* | *FROM* | *[A-Z]*_to_* | *X.py | *'*'* | *'<'*) continue ;;
  esac
  [[ " ${built[*]} " == *" $name "* ]] && continue
  want=${name%/}
  if [[ $want == */* ]]; then
    [ -e "$src/$want" ] && continue
    grep -qxE "(.*/)?$(printf '%s' "$want" | sed 's/[.]/[.]/g')" <<<"$files" && continue
  else
    grep -qE "(^|/)$(printf '%s' "$want" | sed 's/[.]/[.]/g')$" <<<"$files" && continue
  fi
  echo "docs/architecture.md names \`$name\`, which is not in the tree"
  missing=1
done < <(grep -o '`[^` ]*`' "$doc" | tr -d '`' |
  grep -E '/|\.(c|h|cpp|hpp|py|sh|md|inc|map|tsv|txt|json|1|3|index)$' | sort -u)
[ $missing = 0 ] && echo "every path docs/architecture.md names exists"
exit $missing
