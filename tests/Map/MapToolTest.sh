#!/usr/bin/env bash
# The map tool used as a new user would: help and version, the two hand-worked golden files
# built from their descriptions, dumps that build the same bytes again, the expansion of a
# downloaded map, outputs replaced only with -f, and messages with the cause and the path as
# typed for missing files (exit 1), malformed descriptions and unusable map files (exit 2).
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$(cd "$2" && pwd)
source "$(dirname "$0")/../support/HvToolTest.sh"

# The bytes of a hand-worked .hex file ('#' starts a comment).
unhex() { sed 's/#.*//' "$1" | tr -d ' \n\r' | xxd -r -p > "$2"; }

run 0 --help; says "usage: map build"
run 0 --version; says "map 1."
run 1; says "usage:"
run 1 frobnicate x; says "usage:"
run 1 build only-one; says "usage:"

for name in header-only params-locations scene pathengine environment; do
    cp "$data/$name.txt" .
    unhex "$data/$name.hex" "$name.golden"
    run 0 build "$name.txt" "$name.map"
    cmp -s "$name.map" "$name.golden" || { echo "FAIL: $name.map differs from the hand-worked bytes"; xxd "$name.map"; fail=1; }
    run 0 dump "$name.map"
    cp out.txt "$name.dump"
    run 0 build "$name.dump" "$name.again"
    cmp -s "$name.map" "$name.again" || { echo "FAIL: the dump of $name does not build the same bytes"; cat "$name.dump"; fail=1; }
done
run 0 dump params-locations.map
says 'chunk 12 "Map Parameters", bloated, data, 41 bytes'
says "  loc 1 2 65534 1.57079637"
says "  dep 0x10001"

# A downloaded (Stripped) map with every chunk of the client form, expanded as the client does.
{
    echo "file 0x321"
    echo "header stripped"
    printf 'params stripped\n  rect -3072 -3072 3072 3072\n  flags 0x3000020\n  identity 1 2 3 4\n'
    printf 'mission stripped\n  eye 0 0 -7000\n  target 0 1 0\n  point 0 1 2 3 4\n'
    printf 'light stripped\n  lamp 1 2 3 4 5 0x102030 128\n'
    printf 'locations stripped\n  section 0\n  loc 1 2 65535 64\n'
    printf 'deps 10 stripped\n  dep 0x42\n  dep-text C:\\plain\\path.txt\n'
    printf 'props stripped\n'
    printf 'zones stripped\n  rect -3072 -3072 3072 3072\n'
    for t in 19 6 9 16 20 22; do printf 'raw %s stripped\n  from payload.bin\n' "$t"; done
    printf 'raw 21 stripped\n  hex 42 43 55 46 01 00 00 00 00 00 00 ff\n' # no occluders
    printf 'raw 18 stripped\n  hex 64 6e 73 6d 02 00 00 00 00 ff ff ff ff 01 00 00 ff\n' # no sounds
    printf 'sight stripped\n' # header and end: the occluders come from the expansion
    # A wall west of the origin; the path maps are built from the terrain, props and wall, and
    # the checksum is the one that build gives (the expansion finds its path maps current).
    printf 'collision stripped\n  polygon -900 -300 0 -800 -300 0 -800 300 0 -900 300 0 -900 -300 0\n'
    printf 'path stripped\n  seed 0 0\n  checksum built\n'
    printf 'terrain stripped\n  grid 64 64\n  hills 7 5\n'
} > sub.txt
mkdir sub && mv sub.txt sub/ && printf '\x01\x02\x03' > sub/payload.bin
run 0 build sub/sub.txt down.map
run 0 bloat down.map up.map 0x321
run 0 dump up.map
says "locations bloated"
says "  loc 1 2 65534 1.57079637"
says "  dep-text C:\\plain\\path.txt"
says "raw 22 bloated"
says "  hex 010203"
says "props bloated"
cp out.txt up.dump
run 0 build up.dump up.again
cmp -s up.map up.again || { echo "FAIL: the dump of the expanded map does not build the same bytes"; fail=1; }
# A dump of a file with odd chunks holds them raw and still builds the same bytes.
printf 'raw 7 bloated\n  hex 00\nchunk 0x0e000005\n  hex ff\nraw 12 stripped\n  hex 0102\ntrailing 0a0b\n' > odd.txt
run 0 build odd.txt odd.map
run 0 dump odd.map; says "raw 7 bloated"; says "chunk 0xe000005"
cp out.txt odd.dump
run 0 build odd.dump odd.again
cmp -s odd.map odd.again || { echo "FAIL: the dump of odd chunks does not build the same bytes"; cat odd.dump; fail=1; }

# Outputs are replaced only with -f.
run 1 build sub/sub.txt down.map; says "cannot create 'down.map'"
run 0 build -f sub/sub.txt down.map
run 1 bloat down.map up.map; says "cannot create 'up.map'"
run 0 bloat -f down.map up.map

# Missing files, malformed descriptions and unusable map files.
run 1 build nothing.txt x.map; says "cannot open 'nothing.txt'"
run 1 dump nothing.map; says "cannot open 'nothing.map'"
printf 'params bloated\n  rect 1 2 3\n' > bad.txt
run 2 build bad.txt x.map; says "'bad.txt' line 2: rect takes 4 numbers"
printf 'raw 3 bloated\n  from missing.bin\n' > nofile.txt
run 1 build nofile.txt x.map; says "cannot read 'missing.bin'"
printf 'params stripped\n  identity 1 2 3 4\n' > noid.txt
run 2 build noid.txt x.map; says "identity needs the file id"
[ ! -e x.map ] || { echo "FAIL: a failed build left x.map"; fail=1; }
printf 'not a map at all' > junk.bin
run 2 dump junk.bin; says "'junk.bin' is not a usable map file"
run 2 bloat junk.bin x.map; says "'junk.bin' is not a map file"
head -c 40 down.map > cut.map
run 2 dump cut.map; says "runs past the end"
run 2 bloat header-only.map x.map; says "'header-only.map' does not expand"
run 1 bloat down.map y.map 0; says "is not a file id"
[ ! -e x.map ] && [ ! -e y.map ] || { echo "FAIL: a failed expansion left an output"; fail=1; }

# Path chunks: the Stripped form dumps as the block that builds it; the Bloated form, built by
# the client's own builder from planes, dumps its stamp, plane counts, props, obstacle grid,
# checksum and stale byte, and its bytes build again.
printf 'path stripped\n  stamp 9\n  seed 10 -20.5\n  checksum 0x1234 0\n' > ps.txt
run 0 build ps.txt ps.map
run 0 dump ps.map; says "path stripped"; says "  seed 10 -20.5"; says "  checksum 0x1234 0"
cp out.txt ps.dump
run 0 build ps.dump ps.again
cmp -s ps.map ps.again || { echo "FAIL: the dump of a stripped Path chunk does not build the same bytes"; fail=1; }
{
    echo "path bloated"
    echo "  stamp 7"
    echo "  seed -500 0"
    echo "  wall -1000 -1000 1000 -1000 1000 1000 -1000 1000"
    echo "  plane 5"
    echo "  portal 0 -200 0 200 2 4 0"
    echo "  line 0 200 400 200 400 -200 0 -200"
    echo "  seed 300 0"
    echo "  plane 7"
    echo "  portal 0 -200 0 200 1 4 0"
    echo "  line 0 200 -400 200 -400 -200 0 -200"
    echo "  seed -300 0"
    echo "  obstacle 100 100 20"
    echo "  checksum built"
} > pb.txt
run 0 build pb.txt pb.map
run 0 dump pb.map
says "# path stamp 7"
says "# path plane 0: seeds 1,"
says "# path plane 2: seeds 1,"
says "# path props 0 5 7"
says "# path obstacle grid 6 x 6, 4 circle entries"
says "# path circle 0: 100 100 20"
says ", stale 0"
cp out.txt pb.dump
run 0 build pb.dump pb.again
cmp -s pb.map pb.again || { echo "FAIL: the dump of a bloated Path chunk does not build the same bytes"; fail=1; }
sed 's/checksum built/checksum 5/' pb.txt > pstale.txt
run 0 build pstale.txt pstale.map
run 0 dump pstale.map; says "# path checksum 0x5, stale 1"
printf 'path bloated\n  seed 5 -5\n  props 0 3 4\n  wall -10 -10 10 -10 10 10\n' > pbad.txt
run 2 build pbad.txt x.map; says "'pbad.txt' line 1: path: the path map does not build: This map has 3 pathable props"
printf 'path bloated\n  portal 0 0 1\n' > pbad.txt
run 2 build pbad.txt x.map; says "portal takes X1 Y1 X2 Y2 OTHER PAIR SIDES"
printf 'path raw\n' > pbad.txt
run 2 build pbad.txt x.map; says "path takes the encoding stripped or bloated"
[ ! -e x.map ] || { echo "FAIL: a failed path build left x.map"; fail=1; }
# The props block: a Stripped chunk dumps to the lines that build it; bloated props come from
# an expansion (their model files are read).
printf 'props stripped\n  version 18\n  prop 0 1.5 -2 -30 0 64 255 127 0x21\n  blocker -5 7\n  blocker 32767 -32768\n  prop 1 0 0 0 0 0 0 0 2\n  key 77 1\n  texture 0 1\n' > props.txt
run 0 build props.txt props.map
run 0 dump props.map
says "  prop 0 1.5 -2 -30 0 64 255 127 33"; says "  blocker 32767 -32768"; says "  key 77 1"; says "  texture 0 1"
cp out.txt props.dump
run 0 build props.dump props.again
cmp -s props.map props.again || { echo "FAIL: the dump of props does not build the same bytes"; cat props.dump; fail=1; }
printf 'props bloated\n  prop 0 0 0 0 0 0 0 0 0\n' > prbad.txt
run 2 build prbad.txt x.map; says "bloated props come from 'map bloat'"
printf 'props stripped\n  prop 0 0 0 0 0 0 0 256 0\n' > prbad.txt
run 2 build prbad.txt x.map; says "prop codes and flags are 0 to 255"
printf 'props stripped\n  blocker 1 2\n' > prbad.txt
run 2 build prbad.txt x.map; says "blocker follows its prop"
printf 'props raw\n' > prbad.txt
run 2 build prbad.txt x.map; says "props takes stripped or bloated"
# Inside a path block "props" with indices is the path's own line; an encoding word after a
# path block opens the props block.
printf 'path bloated\n  seed 0 0\n  props 0\n  wall -10 -10 10 -10 10 10 -10 10\nprops stripped\n  prop 0 0 0 0 0 0 0 0 0\n' > pprops.txt
run 0 build pprops.txt pprops.map
run 0 dump pprops.map; says "  prop 0 0 0 0 0 0 0 0 0"

# The pathengine block: rectangles need their corners in order; an empty block is an empty chunk.
printf 'pathengine bloated\n  rect 5 0 1 1 0\n' > pebad.txt
run 2 build pebad.txt x.map; says "rect needs X0 < X1 and Y0 < Y1"
printf 'pathengine bloated\n  rect 0 0 1 1\n' > pebad.txt
run 2 build pebad.txt x.map; says "rect takes integers X0 Y0 X1 Y1 and a height"
printf 'pathengine bloated\n' > peempty.txt
run 0 build peempty.txt peempty.map
run 0 dump peempty.map; says "pathengine bloated"

# The sound and occluders blocks: the chunks hold the hand-worked bytes, their dumps build the
# same bytes again, and a chunk that is not in their form dumps raw.
printf 'sound stripped\n  base 0 none\n  region 1 none -5 7 10 30 20\noccluders bloated\n  occluder 7 0 0 0 1 0 0 1 1 0 0 1 0\n  occluder 2 1.5 2 3\n' > so.txt
run 0 build so.txt so.map
hexof() { xxd -p "$1" | tr -d '\n'; }
sound=646e736d02000000000000ffff0101000100fffffbffffff070000000a0000001e00000014000000ff
occ=424355460100000000020004070000000000000000000000000000000000803f0000000000000000
occ+=0000803f0000803f00000000000000000000803f0000000001020000000000c03f0000004000004040ff
hexof so.map | grep -q "$sound" || { echo "FAIL: the Sound chunk is not the hand-worked bytes"; hexof so.map; fail=1; }
hexof so.map | grep -q "$occ" || { echo "FAIL: the Occluders chunk is not the hand-worked bytes"; hexof so.map; fail=1; }
run 0 dump so.map
says "sound stripped"; says "  base 0 none"; says "  region 1 none -5 7 10 30 20"
says "occluders bloated"; says "  occluder 7 0 0 0 1 0 0 1 1 0 0 1 0"; says "  occluder 2 1.5 2 3"
cp out.txt so.dump
run 0 build so.dump so.again
cmp -s so.map so.again || { echo "FAIL: the dump of sound and occluders does not build the same bytes"; cat so.dump; fail=1; }
printf 'sound raw\noccluders raw\n' > soempty.txt
run 0 build soempty.txt soempty.map
run 0 dump soempty.map; says "sound raw"; says "occluders raw"
hexof soempty.map | grep -q '646e736d0200000000ffffffff010000ff' || { echo "FAIL: an empty sound block is not the no-sound chunk"; fail=1; }
printf 'raw 18 stripped\n  hex 64 6e 73 6d 02 00 00 00 00 ff ff ff ff 01 01 00 ff\nraw 21 bloated\n  hex 42 43 55 46 01 00 00 00 00 01 00 01 00 00 00 00 ff\n' > sotrunc.txt
run 0 build sotrunc.txt sotrunc.map
run 0 dump sotrunc.map; says "raw 18 stripped"; says "raw 21 bloated"
while IFS='|' read -r text why; do
    printf '%b' "$text" > sobad.txt
    run 2 build sobad.txt x.map; says "$why"
done <<'CASES'
sound stripped\n  base 0 0\n  base 1 1\n|a sound block has one base line
sound stripped\n  base 65535 0\n|base takes two sound name indices 0 to 65534 or none
sound stripped\n  region 0 0 1 2 3 4\n|region takes two sound name indices
sound stripped\n  region 0 0 1 2 -3 4 5\n|region takes two sound name indices
sound stripped\n  occluder 1\n|'occluder' has no meaning in a sound block
occluders stripped\n  occluder 1 0 0\n|occluder takes a value 0 to 0xffffffff and vertices X Y Z
occluders stripped\n  occluder 1 0 0 nan\n|'nan' is not a finite number
occluders stripped\n  region 1\n|'region' has no meaning in an occluders block
sound\n|sound takes one encoding
CASES
[ ! -e x.map ] || { echo "FAIL: a failed sound or occluders build left x.map"; fail=1; }
exit $fail
