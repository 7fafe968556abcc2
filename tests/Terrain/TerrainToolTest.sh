#!/usr/bin/env bash
# The map tool's terrain block: a hilly downloaded map built, expanded the client's way, built
# directly in the expanded form to the same terrain, dumped and built back to the same bytes;
# heights the stored form cannot hold are refused with exit 2, the block named.
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$(cd "$2" && pwd)
source "$(dirname "$0")/../support/HvToolTest.sh"

cp "$data/hills.txt" "$data/odd-heights.txt" .
run 0 build hills.txt down.map
run 0 bloat down.map up.map 0x4321
run 0 dump up.map
says 'chunk 2 "Terrain", bloated, data'
says 'terrain bloated'
says '  sun 178 33808 70 89'
says '  specular 0 1 -200 0.5 0.25'
cp out.txt up.dump
run 0 build up.dump up.again
cmp -s up.map up.again || { echo "FAIL: the dump of the expanded map does not build the same bytes"; fail=1; }
run 0 dump down.map
says 'terrain stripped'
says '  shadow 3 1 100 119 180 120'
says '  cell 2 1 31 31'
cp out.txt down.dump
run 0 build down.dump down.again
cmp -s down.map down.again || { echo "FAIL: the dump of the stored map does not build the same bytes"; fail=1; }
# The same description in the expanded form builds (the path maps stay stored: only an
# expansion builds them); two expansions give the same bytes.
sed -e 's/ stripped$/ bloated/' -e 's/^path bloated$/path stripped/' -e '/^  checksum built$/d' hills.txt > direct.txt
run 0 build direct.txt direct.map
run 0 bloat down.map up2.map 0x4321
cmp -s up.map up2.map || { echo "FAIL: two expansions differ"; fail=1; }
run 0 dump direct.map
grep -q 'Terrain' out.txt || { echo "FAIL: no terrain in the direct map"; fail=1; }
run 2 build odd-heights.txt odd.map
says "'odd-heights.txt' line 2: terrain: heights of block (1, 0) cannot be stored exactly"
[ ! -e odd.map ] || { echo "FAIL: a refused terrain left odd.map"; fail=1; }
exit $fail
