#!/usr/bin/env bash
# The img tool used as a new user would: help and version, outputs replaced only with -f,
# messages with the cause and the path as typed, and a run-length BMP whose data cannot fill
# the size it claims refused at once (exit 2).
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

python3 - <<'PY'
import struct
# A 13 x 7 palette image written as run-length BMP: each row one run and an end of line, the
# last an end of bitmap.
w, h = 13, 7
rle = b"".join(bytes([w, y * 9]) + (b"\0\0" if y < h - 1 else b"\0\1") for y in range(h))
pal = b"".join(bytes([i, i, i, 0]) for i in range(256))
pixel_at = 14 + 40 + len(pal)
size = pixel_at + len(rle)
head = b"BM" + struct.pack("<IHHI", size, 0, 0, pixel_at)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(rle), 0, 0, 256, 256)
open("small.bmp", "wb").write(head + info + pal + rle)
# The same file with a damaged height: 67,108,871 rows from a few hundred bytes.
big = bytearray(head + info + pal + rle)
struct.pack_into("<i", big, 22, 67108871)
open("claims.bmp", "wb").write(big)
# A grey strip of 4096 x 1 (a mip chain of 13 levels) as an uncompressed TGA.
strip = bytes([0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HHBB", 4096, 1, 8, 0x20)
open("strip.tga", "wb").write(strip + bytes(i & 0xFF for i in range(4096)))
PY

run 0 --help; says "usage: img probe FILE"
run 0 --version; says "img "
run 1; says "usage:"
run 0 probe small.bmp; says "bmp P 8 13x7 levels 1"
run 2 probe claims.bmp; says "'claims.bmp' is not a readable image"
run 2 convert claims.bmp out.tga; says "'claims.bmp' is not a readable image"
run 1 convert missing.bmp out.tga; says "cannot open 'missing.bmp': no such file"
run 0 convert small.bmp out.tga
cp out.tga first.tga
run 1 convert small.bmp out.tga; says "cannot create 'out.tga': it already exists (-f replaces it)"
cmp -s out.tga first.tga || { echo "FAIL: out.tga replaced without -f"; fail=1; }
run 0 convert small.bmp out.tga -f
run 0 convert small.bmp out.dds -t ARGB8888
run 0 convert small.bmp out2.dds -f ARGB8888 # the format, as before
run 1 convert small.bmp out3.tga -t NOSUCHFORMAT
run 1 convert small.bmp nowhere/out.tga; says "cannot create 'nowhere/out.tga'"
run 0 convert strip.tga strip.dds -m -t ARGB8888
run 0 probe strip.dds; says "dds ARGB 8888 4096x1 levels 13"
exit $fail
