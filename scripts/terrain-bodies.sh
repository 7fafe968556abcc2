#!/usr/bin/env bash
# Builds the terrain's shader programs and stored material bodies from Engine/Terrain/TrnBodies
# into Engine/Terrain/TrnTexBodies.inc (scripts/shader-bodies.sh does the work). With --check it
# writes nothing and fails when the checked-in file differs from what the sources build.
#
#   scripts/terrain-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
check=()
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/scripts/shader-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/Terrain/TrnBodies" \
    "$root/Engine/Terrain/TrnTexBodies.inc" Trn scripts/terrain-bodies.sh \
    program:programs.dx9s:vsfull program:programs.dx9s:vslow program:programs.dx9s:psshinyhigh \
    program:programs.dx9s:psshiny chunk:full chunk:low body:fullplain0 body:fullplain1 body:fullshinyhigh \
    body:fullshiny body:lowplain0 body:lowplain1 body:lowshinyhigh body:lowshiny
