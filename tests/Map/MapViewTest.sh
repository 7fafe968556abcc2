#!/usr/bin/env bash
# The map viewer on the demo map (Xvfb): the demo script builds its archive with the project's
# tools, 'map view' loads it (expanding it as the game does), drives the map along its camera
# path and saves the last frame, in which more than the clear colour is drawn; usage and data
# errors name their cause.
# Arguments: the build folder (with tools/map/map.exe and the demo script's other tools).
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/tools/map/map.exe
source "$here/../support/HvToolTest.sh"

expect 0 "the demo script" bash "$here/../../scripts/map-demo.sh" "$build" demo.dat
[ -s demo.dat ] || { echo "FAIL: the demo script wrote no archive"; fail=1; }
expect 1 "the demo script over an existing archive" bash "$here/../../scripts/map-demo.sh" "$build" demo.dat

run 0 view demo.dat 0x4D00 --frames 12 --shot frame.bmp
says "map view: 12 frames"
says "water in view in 12"
says "sounds started"
# The list of a frame holds the terrain, the tower, the shore, the sky and the water.
most=$(sed -n 's/.*at most \([0-9]*\) models a frame.*/\1/p' out.txt)
[ "${most:-0}" -ge 5 ] || { echo "FAIL: at most ${most:-0} models a frame"; fail=1; }
# A 640 x 480 BMP of 32-bit pixels; besides the clear colour (or the haze colour the frame was
# cleared with) at least two other colours cover a good part of it.
if [ -s frame.bmp ] && [ "$(head -c 2 frame.bmp)" = "BM" ]; then
    offset=$(od -An -tu4 -j 10 -N 4 frame.bmp | tr -d ' ')
    od -An -v -tx4 -w4 -j "$offset" frame.bmp | cut -c 4- | sort | uniq -c | sort -rn > colours.txt
    covered=$(awk 'NR <= 3 && $1 >= 1000 { n++ } END { print n + 0 }' colours.txt)
    [ "$covered" -ge 2 ] || { echo "FAIL: the frame shows fewer than two colours over 1000 pixels"; head colours.txt; fail=1; }
    colours=$(wc -l < colours.txt)
    [ "$colours" -ge 3 ] || { echo "FAIL: the frame has $colours colours"; fail=1; }
else
    echo "FAIL: no BMP frame was saved"; fail=1
fi

# The frame is not replaced without -f; bad arguments and data name their cause.
run 1 view demo.dat 0x4D00 --frames 1 --shot frame.bmp; says "cannot create 'frame.bmp'"
run 0 view -f demo.dat 0x4D00 --frames 1 --shot frame.bmp
run 1 view demo.dat; says "usage:"
run 1 view demo.dat 0x4D00 --frames 0; says "is not a frame count"
run 1 view demo.dat 0; says "is not a file id"
run 1 view nothing.dat 0x4D00; says "'nothing.dat' cannot be opened"
run 2 view demo.dat 0x4D07 --frames 1; says "is not in the archive"
printf 'not an archive' > junk.dat
run 2 view junk.dat 0x4D00 --frames 1; says "'junk.dat' is not a usable archive"
cmp -s junk.dat <(printf 'not an archive') || { echo "FAIL: the viewer changed a file that is not an archive"; fail=1; }
exit $fail
