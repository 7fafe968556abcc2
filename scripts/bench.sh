#!/usr/bin/env bash
# Builds and runs every benchmark program under Wine (never part of the tests).
# An argument keeps only the cases whose names contain it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(benches)
hv_build
# Some benchmarks draw: give them a display (before Wine starts, which keeps it).
if [ -z "${DISPLAY:-}" ]; then hv_xvfb_start; fi
hv_wine_start
while IFS= read -r exe; do
    [ -n "$exe" ] || continue
    echo "## $(basename "$exe")"
    "$HV_WINE" "$exe" "$@"
done < "$HV_BUILD_DIR/benches.txt"
