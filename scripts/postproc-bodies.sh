#!/usr/bin/env bash
# Builds the material bodies of the post-processing passes from their sources in
# Engine/Gr/PostProcBodies (NAME.dx9s, the shader container; NAME.mat, the material description
# that takes it in) with the dx9s and mat tools, and writes them as byte arrays into
# Engine/Gr/PostProcBodies.inc. With --check it writes nothing and fails when the checked-in
# file differs from what the sources build.
#
#   scripts/postproc-bodies.sh [--check] DX9S_EXE MAT_EXE
#
# Exit code 0 on success, 1 on a usage error or a tool failure, 2 when --check finds a difference.
set -uo pipefail
usage() { echo "usage: $0 [--check] DX9S_EXE MAT_EXE" >&2; exit 1; }
check=()
case "${1:-}" in -h | --help) echo "usage: $0 [--check] DX9S_EXE MAT_EXE"; exit 0 ;; esac
if [ "${1:-}" = "--check" ]; then check=(--check); shift; fi
[ $# -eq 2 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/material-bodies.sh" "${check[@]}" "$1" "$2" "$root/Engine/Gr/PostProcBodies" \
    "$root/Engine/Gr/PostProcBodies.inc" scripts/postproc-bodies.sh \
    "Material bodies of the post-processing passes (material files held in memory)." \
    motionblur downsample blurh blurv copy bloom screenbloom saturation tint distortion
