#!/usr/bin/env bash
# Builds the ground-cover clusters' shader programs and stored material bodies from
# Engine/Zones/ZnBodies into Engine/Zones/ZnBodies.inc (scripts/shader-bodies.sh does the work).
# With --check it writes nothing and fails when the checked-in file differs from what the
# sources build.
#
#   scripts/zones-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
check=()
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/scripts/shader-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/Zones/ZnBodies" \
    "$root/Engine/Zones/ZnBodies.inc" Zn scripts/zones-bodies.sh \
    program:programs.dx9s:vscluster program:programs.dx9s:pscluster chunk:unlit chunk:lit \
    body:unlit0 body:unlit1 body:lit0 body:lit1
