#!/usr/bin/env bash
# Builds the compiled-in material bodies of the model code from their sources in
# Engine/Model/MdlBodies (the shaded two-layer bodies A-E, the impostor picture and the pixel
# program of shaded groups on devices that build materials from programs) with the
# dx9s and mat tools, and writes them as byte arrays into Engine/Model/MdlBodies.inc. With
# --check it writes nothing and fails when the checked-in file differs from what the sources
# build.
#
#   scripts/model-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
usage() { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
check=()
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/material-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/Model/MdlBodies" \
    "$root/Engine/Model/MdlBodies.inc" scripts/model-bodies.sh \
    "Compiled-in model material bodies (material files held in memory)." \
    shadeda shadedb shadedc shadedd shadede impostor program:shadedp
