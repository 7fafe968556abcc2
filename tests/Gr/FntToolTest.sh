#!/usr/bin/env bash
# The fnt tool used as a new user would: help and version, a description built into a font range
# file whose bytes are checked by hand, dumped back into a description that builds the same
# bytes, a C++ table, outputs replaced only with -f, and messages with the cause and the path as
# typed for missing files (exit 1), malformed descriptions and damaged range files (exit 2).
set -uo pipefail
tool=$1
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail=0
run() { # run WANTED-EXIT ARGS...: the output stays in out.txt
    local want=$1
    shift
    "$wine" "$tool" "$@" > out.txt 2>&1
    local rc=$?
    [ "$rc" -eq "$want" ] || { echo "FAIL: fnt $*: exit code $rc, wanted $want"; cat out.txt; fail=1; }
}
says() { grep -qF -- "$1" out.txt || { echo "FAIL: output lacks '$1'"; cat out.txt; fail=1; }; }

mkdir sub
cat > sub/two.txt <<'TXT'
# two glyphs from 'A'
first 0x41
line 8
glyph 0x41 top=7   # a 1x1 dot
F
glyph top=9
5.
.F
TXT

run 0 --help; says "usage: fnt build"
run 0 -h; says "fnt dump"
run 0 --version; says "fnt "
run 1; says "usage:"
run 1 frobnicate x; says "usage:"
run 1 build sub/two.txt; says "usage:"
run 2 build sub/two.txt two.fnt; says "'sub/two.txt' line 6: glyph taller than the line (top + rows > 8)"
sed -i 's/top=9/top=1/' sub/two.txt
run 0 build sub/two.txt two.fnt
# 'A': top 7, 1x1, mode 15, run of 1 -> nibbles 7 0 0 F 0 = 3 bytes.
# 'B': top 1, 2x2, mode 1: index 5; index 0 run 2; index F run 1 -> nibbles 1 1 1 1 5 0 1 F 0.
python3 - <<'PY' || fail=1
b = open("two.fnt", "rb").read()
assert b == bytes([0x07, 0xF0, 0x00, 0x11, 0x11, 0x05, 0xF1, 0x00]), b.hex()
PY
run 0 dump --first 0x41 two.fnt
cp out.txt dumped.txt
says "glyph 0x0041 top=7"
says "glyph 0x0042 top=1"
says "5."
run 0 build dumped.txt again.fnt
cmp -s two.fnt again.fnt || { echo "FAIL: the dump does not build the same file"; fail=1; }
run 0 source sub/two.txt table.cpp kTable
grep -qF "const uint8_t kTable[] = {" table.cpp || { echo "FAIL: no table in the source"; fail=1; }
grep -qF "const uint32_t kTableSize = 8;" table.cpp || { echo "FAIL: no size in the source"; fail=1; }
run 1 source sub/two.txt t2.cpp 9bad; says "'9bad' is not a C++ name"

run 1 build sub/two.txt two.fnt; says "cannot create 'two.fnt': it already exists (-f replaces it)"
run 0 build -f sub/two.txt two.fnt
run 1 build sub/missing.txt out.fnt; says "cannot open 'sub/missing.txt'"
run 1 dump --first 0x10000 two.fnt; says "--first needs a code point up to 0xFFFF"
printf 'glyph\nF\n' > bad1.txt
run 2 build bad1.txt out.fnt; says "'bad1.txt' line 1: a glyph before first"
printf 'first 1\nglyph 7\nF\n' > bad2.txt
run 2 build bad2.txt out.fnt; says "line 2: glyph 7 is not the next code point (1)"
printf 'first 1\nglyph\nFF\nF\n' > bad3.txt
run 2 build bad3.txt out.fnt; says "line 4: rows of different widths"
printf 'first 1\nglyph\nFx\n' > bad4.txt
run 2 build bad4.txt out.fnt; says "line 3: unknown statement 'Fx'"
printf 'first 1\nglyph mode=0\nF\n' > bad5.txt
run 2 build bad5.txt out.fnt; says "glyph 1: mode 0 cannot hold its pixels"
printf 'first 1\nglyph\nglyph\nF\n' > bad6.txt
run 2 build bad6.txt out.fnt; says "line 2: a glyph without rows"
[ -e out.fnt ] && { echo "FAIL: a failed build left out.fnt"; fail=1; }

# Damaged range files.
printf '\x07\xF0' > cut.fnt
run 2 dump cut.fnt; says "'cut.fnt' is not a usable font range file: record runs past the data at byte 0"
printf '\x07\xF0\x00\x00\x70\x00' > mode.fnt
run 2 dump mode.fnt; says "unknown glyph mode at byte 3"
printf '\x00\x00\xFF\x03' > long.fnt
run 2 dump long.fnt; says "run past the glyph at byte 0"
run 1 dump nothing.fnt; says "cannot open 'nothing.fnt': no such file"
exit $fail
