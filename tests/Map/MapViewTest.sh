#!/usr/bin/env bash
# The map viewer on the demo map (Xvfb): the demo script builds its archive with the project's
# tools, 'map view' loads it (expanding it as the game does) without a problem logged, drives
# the map along its camera path and saves the last frame, whose regions show what the demo
# holds: the haze colour above the horizon, water below the shore, textured ground and the
# tower; usage and data errors name their cause.
# Arguments: the build folder (with tools/map/map.exe and the demo script's other tools).
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/map/map.exe
source "$here/../support/HvToolTest.sh"

expect 0 "the demo script" bash "$here/../../scripts/map-demo.sh" "$build" demo.dat
[ -s demo.dat ] || { echo "FAIL: the demo script wrote no archive"; fail=1; }
expect 1 "the demo script over an existing archive" bash "$here/../../scripts/map-demo.sh" "$build" demo.dat
# The demo's Collision chunk (14) is a well-formed empty one (magic 0xFA9A8550, version 0, no
# polygons): the expansion parses it instead of reporting it malformed and leaving the map
# without its polygons.
run 0 build -f "$here/../../tools/map/demo/demo-map.txt" demo.map
run 0 dump demo.map
grep -A1 '^raw 14 stripped' out.txt | grep -q 'hex 50859afa0000000000' ||
    { echo "FAIL: the demo map's Collision chunk is not a well-formed empty chunk"; grep -A1 '^raw 14' out.txt; fail=1; }
# The demo has walkable ground: expanded as the client expands it, its Path chunk holds a
# ground plane built from its seed (without one every walk on the demo finds no point to go to).
run 0 bloat -f demo.map demo-up.map 0x4D00
run 0 dump demo-up.map
grep -Eq '^# path plane 0: seeds [1-9][0-9]*, .*trapezoids [1-9]' out.txt ||
    { echo "FAIL: the expanded demo map has no walkable ground plane"; grep '^# path' out.txt; fail=1; }

run 0 view demo.dat 0x4D00 --frames 12 --shot frame.bmp
says "map view: 12 frames"
says "water in view in 12"
says "sounds started"
# The engine's problems are echoed as "map view: ..." lines: the demo logs none (its terrain
# carries a shadow table, its textures load).
problems=$(grep '^map view: ' out.txt | grep -v '^map view: [0-9]* frames')
[ -z "$problems" ] || { echo "FAIL: the demo map logged problems:"; echo "$problems"; fail=1; }
# The list of a frame holds the terrain, the tower, the shore, the sky and the water.
most=$(sed -n 's/.*at most \([0-9]*\) models a frame.*/\1/p' out.txt)
[ "${most:-0}" -ge 5 ] || { echo "FAIL: at most ${most:-0} models a frame"; fail=1; }
# The last frame (640 x 480, 32-bit pixels, rows bottom-up) looks west from east of the middle,
# a fifth of the distance high: the top rows lie above the horizon (the frame is cleared with
# the demo's haze colour 0x608080, no sky dome is drawn), the bottom rows show the water in
# front of the shore, the band between rows 260 and 360 the sloping ground (grass on sand, not
# the white of missing textures) and the middle of the upper half the white tower.
if [ -s frame.bmp ] && [ "$(head -c 2 frame.bmp)" = "BM" ] &&
    [ "$(od -An -tu4 -j 18 -N 8 frame.bmp | tr -s ' ')" = " 640 480" ]; then
    offset=$(od -An -tu4 -j 10 -N 4 frame.bmp | tr -d ' ')
    read -r haze sky blue sea white green land tower towerpx < <(od -An -v -tu1 -w4 -j "$offset" frame.bmp | awk '
        { k = NR - 1; x = k % 640; y = 479 - int(k / 640); b = $1; g = $2; r = $3
          w = r == 255 && g == 255 && b == 255
          if (y < 60) { sky++; if (r == 96 && g == 128 && b == 128) haze++ }
          if (y >= 430) { sea++; if (b > r + 30 && b > g + 10) blue++ }
          if (y >= 260 && y < 360) { land++; white += w; if (g > r && g > b) green++ }
          if (y >= 180 && y < 230 && x >= 305 && x < 335) { towerpx++; tower += w } }
        END { print haze + 0, sky + 0, blue + 0, sea + 0, white + 0, green + 0, land + 0, tower + 0, towerpx + 0 }')
    [ "$haze" -eq "$sky" ] || { echo "FAIL: $haze of $sky pixels above the horizon have the haze colour"; fail=1; }
    [ "$blue" -ge $(( sea * 9 / 10 )) ] || { echo "FAIL: $blue of $sea pixels of the water are blue"; fail=1; }
    [ "$white" -le $(( land / 100 )) ] || { echo "FAIL: $white of $land pixels of the ground are white"; fail=1; }
    [ "$green" -ge $(( land / 5 )) ] || { echo "FAIL: $green of $land pixels of the ground are grass green"; fail=1; }
    [ "$tower" -eq "$towerpx" ] || { echo "FAIL: $tower of $towerpx pixels of the tower are white"; fail=1; }
else
    echo "FAIL: no 640 x 480 BMP frame was saved"; fail=1
fi

# The frame is not replaced without -f; bad arguments and data name their cause.
run 1 view demo.dat 0x4D00 --frames 1 --shot frame.bmp; says "cannot create 'frame.bmp'"
run 0 view -f demo.dat 0x4D00 --frames 1 --shot frame.bmp
run 1 view demo.dat; says "usage:"
run 1 view demo.dat 0x4D00 --frames 0; says "is not a frame count"
run 1 view demo.dat 0; says "is not a file id"
run 1 view nothing.dat 0x4D00; says "'nothing.dat' cannot be opened"
run 2 view demo.dat 0x4D0F --frames 1; says "is not in the archive"
printf 'not an archive' > junk.dat
run 2 view junk.dat 0x4D00 --frames 1; says "'junk.dat' is not a usable archive"
cmp -s junk.dat <(printf 'not an archive') || { echo "FAIL: the viewer changed a file that is not an archive"; fail=1; }
exit $fail
