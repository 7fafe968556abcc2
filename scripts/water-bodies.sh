#!/usr/bin/env bash
# Builds the water's shader programs and its stored material from their sources in
# Engine/Map/WaterBodies (water.dx9s: the programs of the program material; stored.dx9s: the
# technique of the stored material; water.mat: the stored material) into
# Engine/Map/MapWaterBodies.inc (scripts/shader-bodies.sh does the work). With --check it writes
# nothing and fails when the checked-in file differs from what the sources build.
#
#   scripts/water-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
check=()
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/scripts/shader-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/Map/WaterBodies" \
    "$root/Engine/Map/MapWaterBodies.inc" Water scripts/water-bodies.sh \
    program:water.dx9s:watervs1 program:water.dx9s:waterps1 program:water.dx9s:watervs2 \
    program:water.dx9s:waterps2 chunk:stored body:water
