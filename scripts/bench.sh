#!/usr/bin/env bash
# Builds and runs every benchmark program under Wine (never part of the tests).
# An argument keeps only the cases whose names contain it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(benches)
hv_build
hv_wine_start
while IFS= read -r exe; do
    [ -n "$exe" ] || continue
    echo "## $(basename "$exe")"
    "$HV_WINE" "$exe" "$@"
done < "$HV_BUILD_DIR/benches.txt"
