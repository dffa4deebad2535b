#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the tree says its licence in its first line (after a #! line):
# C and C++ `// SPDX-License-Identifier: MIT` (C headers and C files may use /* */),
# scripts and CMake files `#`, manual pages `.\"`. Data files, corpora and the one-line
# manual pages that point at another are not sources.
set -euo pipefail
cd "$1"
git rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 0; }
missing=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  first=$(head -c 200 "$f" | head -n 2)
  case $first in '#!'*) first=$(sed -n 2p "$f") ;; *) first=$(head -n 1 "$f") ;; esac
  case $first in
    .so\ *) continue ;;
    *SPDX-License-Identifier:*) continue ;;
  esac
  echo "no SPDX-License-Identifier line at the top: $f"
  missing=1
done < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.c' '*.inc' '*.py' '*.sh' '*.cmake' '*.in' \
  '*.map' '*.1' '*.3' 'CMakeLists.txt' '*/CMakeLists.txt' '.ci/*' | grep -v '^tests/fuzz/corpus/')
[ "$missing" = 0 ] && echo "every source carries its licence line"
exit "$missing"
