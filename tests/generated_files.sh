#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every generated file is what its generator writes from the data now: runs the --check of
# each tools/generators/gen_*.py. Exits 1 if one differs or fails, else 77 (skipped) if one
# lacked its data, else 0.
# Usage: generated_files.sh SOURCE_DIR MODULE_DIR WHATWG_DIR
set -uo pipefail
src=$1 modules=$2
export QEL_WHATWG=$3
failed=() skipped=()
for gen in "$src"/tools/generators/gen_*.py; do
  name=$(basename "$gen")
  args=()
  # The name index is written at build time beside the modules, not in the tree.
  [ "$name" = gen_names.py ] && args=(--out "$modules")
  echo "== $name --check ${args[*]}"
  python3 -B "$gen" --check "${args[@]}"
  case $? in
    0) ;;
    77) skipped+=("$name") ;;
    *) failed+=("$name") ;;
  esac
done
# Every generated file's second line, after its licence, is the marker review and diff tools
# know: the folders of generated sources hold nothing else, and the scheme data headers and
# the combining and SO/SI schemes are the ones gen_scheme_data.py, gen_combining.py and
# gen_sosi.py name.
scheme_data=$(cd "$src"/tools/generators &&
  python3 -B -c 'import gen_scheme_data as g; print(" ".join(n + ".hpp" for n in g.OUTPUTS))') ||
  failed+=("listing the scheme data headers")
combining=$(cd "$src"/tools/generators &&
  python3 -B -c 'import gen_combining as g; print(" ".join(n + ".cpp" for n in g.read_rows()))') ||
  failed+=("listing the combining schemes")
sosi=$(cd "$src"/tools/generators &&
  python3 -B -c 'import gen_sosi as g; print(" ".join(g.module_of(p) + ".cpp" for p in g.PAGES))') ||
  failed+=("listing the SO/SI schemes")
generated=("$src"/charsets/*.cpp "$src"/host/generated/*)
for n in $scheme_data $combining $sosi; do generated+=("$src/schemes/$n"); done
for f in "${generated[@]}"; do
  sed -n 2p "$f" | grep -Eq '^// Code generated .* DO NOT EDIT\.$' && continue
  echo "${f#"$src"/}: no 'Code generated ... DO NOT EDIT.' line after the licence"
  failed+=("the marker of ${f#"$src"/}")
done
if [ ${#failed[@]} -gt 0 ]; then echo "differ or failed: ${failed[*]}"; exit 1; fi
if [ ${#skipped[@]} -gt 0 ]; then echo "skipped for want of their data: ${skipped[*]}"; exit 77; fi
echo "every generated file is current"
