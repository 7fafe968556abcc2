#!/usr/bin/env bash
# Terrain textures made with the tools: a generated image whose four quadrants carry distinct
# colours and alpha masks, converted to DXT3 with its mip chain by the image tool, stored in an
# archive by the archive tool, then loaded as a terrain texture by the terrain test program
# (bloated once and rewritten in the archive, its pieces checked against the quadrants).
set -uo pipefail
img=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
arc=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tests=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "writing the quadrant image" "$wine" "$tests" --hv-child=TrnTexWriteQuadrants quad.tga
tool=$img
run 0 convert quad.tga quad.dds -t DXT3 -m
tool=$arc
run 0 create tex.arc
run 0 add tex.arc 17185 quad.dds
expect 0 "loading the texture from the archive" "$wine" "$tests" --hv-child=TrnTexLoadToolTexture tex.arc 17185
grep -qF "terrain texture ok" out.txt || { echo "FAIL: the load did not finish"; cat out.txt err.txt; fail=1; }
run 0 extract tex.arc 17185 after.dds
cmp -s quad.dds after.dds && { echo "FAIL: the archive still holds the texture as stored"; fail=1; }
exit $fail
