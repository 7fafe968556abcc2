#!/usr/bin/env bash
# The mat tool used as a new user would: help and version, a description built into a material
# file and dumped back into a description that builds the same bytes, shader chunks copied from
# files, outputs replaced only with -f, and messages with the cause and the path as typed for
# missing files (exit 1), malformed descriptions and damaged material files (exit 2).
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

mkdir sub
printf 'DX9S\x08\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00' > sub/whole.bin
printf '\x01\x00\x00\x00\x02\x00\x00\x00' > sub/data.bin
cat > sub/water.txt <<'TXT'
# two textures, the second a cube texture resident from quality 2 on
texture
texture cube qualities=23
coords 2
transforms 1
sort 4
flags 0x80
stage op=0 coord=0 transform=-1 texture=0
stage op=4 coord=1 transform=0 flags=0x400 texture=1
dx9s data.bin
TXT
sed 's/data.bin/whole.bin/' sub/water.txt > sub/water2.txt

run 0 --help; says "usage: mat build"
run 0 --version; says "mat "
run 1; says "usage:"
run 1 frobnicate x; says "usage:"
run 0 build sub/water.txt water.mat
python3 - <<'PY' || fail=1
import struct
b = open("water.mat", "rb").read()
assert b[:8] == b"TMAT\x04\x00\x00\x00", b[:8]
at, chunks = 8, {}
while at < len(b):
    tag, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
    chunks[tag] = b[at + 8:at + 8 + size]
    at += 8 + size
assert at == len(b)
h = chunks[b"GRMT"]
assert len(h) == 24
assert h[:4] == bytes([2, 2, 1, 4]), h[:4]
assert struct.unpack_from("<HH4I", h, 4) == (0x80, 2, 1, 1, 3, 3), struct.unpack_from("<HH4I", h, 4)
s = chunks[b"GRSN"]
n = struct.unpack_from("<I", s, 0)[0]
assert n == 2
def array(j):
    off = struct.unpack_from("<I", s, 4 + 4 * j)[0]
    return struct.unpack_from("<2i", s, 4 + 4 * j + off)
assert array(0) == (0, 4) and array(1) == (0, 1) and array(2) == (-1, 0)
assert array(3) == (0, 0x400) and array(4) == (0, 1)
assert chunks[b"DX9S"] == b"\x01\x00\x00\x00\x02\x00\x00\x00"
PY
run 0 build sub/water2.txt water2.mat
cmp -s water.mat water2.mat || { echo "FAIL: a whole DX9S chunk is not copied as its data"; fail=1; }
run 0 dump water.mat
cp out.txt dumped.txt
says "stage op=4 coord=1 transform=0 flags=0x400 texture=1"
says "chunk DX9S 0100000002000000"
run 0 build dumped.txt again.mat
cmp -s water.mat again.mat || { echo "FAIL: the dump does not build the same file"; fail=1; }

cp water.mat first.mat
run 1 build sub/water.txt water.mat; says "cannot create 'water.mat': it already exists (-f replaces it)"
run 0 build -f sub/water.txt water.mat
run 1 build sub/missing.txt out.mat; says "cannot open 'sub/missing.txt'"
printf 'texture\ndx9s nowhere.bin\n' > sub/lost.txt
run 1 build sub/lost.txt out.mat; says "cannot read 'nowhere.bin'"
printf 'texture\nstage coord=1\n' > bad.txt
run 2 build bad.txt out.mat; says "'bad.txt' line 2: a stage needs op="
printf 'coords 300\n' > bad2.txt
run 2 build bad2.txt out.mat; says "line 1: '300' is not a number from 0 to 255"
[ -e out.mat ] && { echo "FAIL: a failed build left out.mat"; fail=1; }

# Damaged material files.
python3 - <<'PY'
import struct
b = bytearray(open("water.mat", "rb").read())
bad = bytearray(b); struct.pack_into("<I", bad, 12, 0xFFFFFFF8); open("wrap.mat", "wb").write(bad)
bad = bytearray(b); struct.pack_into("<I", bad, 48, 33); open("many.mat", "wb").write(bad)
bad = bytearray(b); struct.pack_into("<I", bad, 52, 0x10000); open("far.mat", "wb").write(bad)
open("short.mat", "wb").write(b[:6])
open("sig.mat", "wb").write(b"TMAX" + b[4:])
PY
run 2 dump wrap.mat; says "'wrap.mat' is not a usable material file: chunk 'GRMT' at offset 8 claims"
run 2 dump many.mat; says "names 33 stages"
run 2 dump far.mat; says "stage array 0 lies outside the file"
run 2 dump short.mat; says "too short"
run 2 dump sig.mat; says "does not start with \"TMAT\""
run 1 dump nothing.mat; says "cannot open 'nothing.mat': no such file"

# Fewer than 8 bytes after the last chunk are no chunk: the material reader's walk ignores them,
# and the dump describes what it reads and says that the bytes were ignored.
size=$(wc -c < water.mat)
for n in 1 3 4 5 7; do
    { cat water.mat; head -c "$n" /dev/zero | tr '\0' 'x'; } > tail$n.mat
    expect 0 "dump with $n trailing bytes" "$wine" "$tool" dump tail$n.mat
    cmp -s out.txt dumped.txt || { echo "FAIL: $n trailing bytes change the description"; diff out.txt dumped.txt; fail=1; }
    grep -qF "mat: 'tail$n.mat': $n trailing bytes after the last chunk at offset $size ignored" err.txt ||
        { echo "FAIL: $n ignored trailing bytes are not reported"; cat err.txt; fail=1; }
done
exit $fail
