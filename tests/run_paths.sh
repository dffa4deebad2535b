#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No built program or Python module the user runs from the build tree has an empty entry in
# its run path: the loader reads one as the current folder, and would load a libstdc++ or a
# libqeliconv found wherever the command is run.
# Usage: run_paths.sh FILE...
set -uo pipefail
status=0
for f in "$@"; do
  [ -e "$f" ] || continue
  rp=$(readelf -d "$f" | grep -E '\((RUNPATH|RPATH)\)' | sed 's/.*\[\(.*\)\]$/\1/')
  [ -n "$rp" ] || continue  # no run path at all
  case ":$rp:" in
    *::*) echo "$f: an empty entry in its run path [$rp]"; status=1 ;;
  esac
done
exit $status
