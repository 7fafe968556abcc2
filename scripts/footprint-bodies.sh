#!/usr/bin/env bash
# Builds the footprints' material body from its sources in Engine/AgentView/AvBodies
# (footprint.dx9s, the shader container; footprint.mat, the material description that takes it
# in) with the dx9s and mat tools, and writes it as a byte array into
# Engine/AgentView/AvFootprintBodies.inc. With --check it writes nothing and fails when the
# checked-in file differs from what the sources build.
#
#   scripts/footprint-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
usage() { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
check=()
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/material-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/AgentView/AvBodies" \
    "$root/Engine/AgentView/AvFootprintBodies.inc" scripts/footprint-bodies.sh \
    "Material body of the footprints' shader path (a material file held in memory)." \
    footprint
