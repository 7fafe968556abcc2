#!/usr/bin/env bash
# Every tool against bad input as a user may hand it over: junk, empty and cut files, damaged
# files the tools made themselves, hostile source texts and outputs that cannot be written.
# Bad data exits 2 with the cause and the path as typed, a bad request exits 1, nothing
# crashes, no output is left behind by a failure and no existing output is touched by one.
set -uo pipefail
arc=$1 cmp=$2 dx9s=$3 fnt=$4 img=$5 mat=$6 txt=$7 map=$8 snd=$9 mdl=${10} tmet=${11:-} uiart=${12:-}
source "$(dirname "$0")/../support/HvToolTest.sh"

use() { tool=$1; }
# Nothing but the inputs and the kept outputs is in the folder: no partial output, no
# temporary file of a failed write.
clean() {
    local stray
    stray=$(find . -name '*.part*' -o -name 'fail.*' | head -5)
    [ -z "$stray" ] || { echo "FAIL: $1 left $stray"; fail=1; }
}
# The last output holds no control character but line ends (a message quoting the input must
# not drive the terminal).
printable() {
    if tr -d '\r\n\t' < out.txt | LC_ALL=C grep -q '[[:cntrl:]]'; then
        echo "FAIL: $1: the message passes on control characters"; cat -v out.txt; fail=1
    fi
}

python3 - <<'PY'
import random
random.seed(5)
open("junk.bin", "wb").write(bytes(random.randrange(256) for _ in range(3000)))
open("empty.bin", "wb").close()
open("escape.txt", "wb").write(b"\x1b]0;owned\x07\x1b[2J\x1b[31m red\n")
open("tiny.bin", "wb").write(b"\x01\x02\x03\x04\x05\x06\x07\x08")
PY

# ---- Junk and empty files to every reader and builder ------------------------------------
use "$arc"
run 2 list junk.bin; says "'junk.bin' is not an archive"
run 2 verify empty.bin; says "'empty.bin' is not an archive"
run 2 extract-all junk.bin outdir; says "'junk.bin' is not an archive"
[ ! -e outdir ] || { echo "FAIL: extract-all made a folder for an unusable archive"; fail=1; }
use "$cmp"
run 2 x junk.bin fail.out 5000; says "'junk.bin' is corrupt"
run 2 x tiny.bin fail.out 2000000000; says "'tiny.bin' cannot expand to 2000000000 bytes"
run 1 x tiny.bin fail.out 4294967295; says "at most"
run 1 x tiny.bin fail.out -1; says "usage:"
use "$img"
run 2 probe junk.bin; says "'junk.bin' is not a readable image"
run 2 convert empty.bin fail.tga; says "'empty.bin' is not a readable image"
use "$fnt"
run 2 dump junk.bin; says "'junk.bin' is not a usable font range file"
run 2 build junk.bin fail.fnt; says "'junk.bin' line "
printable "fnt build junk.bin"
run 2 build empty.bin fail.fnt; says "'empty.bin' no first statement"
run 2 build escape.txt fail.fnt; says "'escape.txt' line 1"
printable "fnt build escape.txt"
use "$mat"
run 2 dump junk.bin; says "'junk.bin' is not a usable material file"
run 2 dump empty.bin; says "too short"
run 2 build escape.txt fail.mat; says "'escape.txt' line 1: unknown statement"
printable "mat build escape.txt"
use "$dx9s"
run 2 junk.bin fail.dx9s; says "dx9s: junk.bin:"
printable "dx9s junk.bin"
run 2 empty.bin fail.dx9s; says "empty.bin:1: no technique"
run 2 escape.txt fail.dx9s; says "escape.txt:1: expected 'shader'"
printable "dx9s escape.txt"
use "$txt"
mkdir strings
run 2 dump junk.bin; says "'junk.bin': bad record at string 0"
run 2 dump empty.bin; says "bad record at string 0"
run 2 build junk.bin strings; says "txt: junk.bin:"
printable "txt build junk.bin"
printf 'language 0\n1 fine\n2 caf\xc3\n' > badutf8.txt
run 2 build badutf8.txt strings; says "badutf8.txt:3: the text is not valid UTF-8"
printf 'language 0\n1 \xf0\x9f\x98\x80\n' > astral.txt
run 2 build astral.txt strings; says "astral.txt:2: the text holds a character beyond U+FFFF"
[ -z "$(ls strings)" ] || { echo "FAIL: a refused source wrote string files"; fail=1; }
use "$map"
run 2 dump junk.bin; says "'junk.bin' is not a usable map file"
run 2 dump empty.bin; says "'empty.bin' is not a usable map file"
run 2 bloat junk.bin fail.map; says "'junk.bin' is not a map file"
run 2 build escape.txt fail.map; says "'escape.txt' line 1: the line holds a control character"
printable "map build escape.txt"
run 2 build junk.bin fail.map; says "'junk.bin' line "
printable "map build junk.bin"

use "$snd"
run 2 mp3 junk.bin fail.mp3; says "'junk.bin' line 1: unknown statement"
printable "snd mp3 junk.bin"
run 2 mp3 escape.txt fail.mp3; says "'escape.txt' line 1: unknown statement"
printable "snd mp3 escape.txt"
run 2 dump empty.bin; says "'empty.bin' is not a usable MP3 stream"
run 2 dump tiny.bin; says "'tiny.bin' is not a usable MP3 stream"
clean "the junk inputs"

# ---- Damaged files the tools made ----------------------------------------------------------
# Cut and damaged archives are refused or read as far as they hold, never anything else.
use "$arc"
printf 'hello hello hello hello hello\n' > small.txt
run 0 create good.dat
run 0 add good.dat 5 junk.bin
run 0 add good.dat 7 small.txt
run 0 add good.dat 7 small.txt 3
python3 - <<'PY'
import random, struct
b = open("good.dat", "rb").read()
random.seed(11)
for k in range(5):
    m = bytearray(b)
    for _ in range(1 + k % 3):
        lo, hi = random.choice([(0, 512), (len(b) - 1024, len(b))])
        i = random.randrange(lo, hi) & ~3
        m[i:i + 4] = struct.pack("<I", random.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 1, 0x10000]))
    open("bad%d.dat" % k, "wb").write(m)
open("cut.dat", "wb").write(b[: len(b) // 2])
PY
for f in bad*.dat cut.dat; do
    for c in list verify; do
        "$wine" "$arc" "$c" "$f" > out.txt 2>&1
        rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 2 ] || { echo "FAIL: arc $c $f: exit code $rc"; cat out.txt; fail=1; }
    done
done
run 2 list cut.dat; says "'cut.dat'"
# Paths come from the command line, never from the archive: extract-all writes FOLDER\<id>.
run 0 extract-all good.dat out
[ "$(ls out | sort | tr '\n' ' ')" = "5 7 " ] || { echo "FAIL: extract-all wrote $(ls out)"; fail=1; }

# A material file with a tag a description cannot hold is refused, not dumped wrongly.
use "$mat"
printf 'texture\nchunk DX9S 0102\n' > m.txt
run 0 build m.txt m.mat
python3 -c "b=bytearray(open('m.mat','rb').read()); b[-8]=ord('#'); open('hash.mat','wb').write(b)"
run 2 dump hash.mat; says "'hash.mat' is not a usable material file: chunk at offset 40 has a tag a description cannot hold"
printf 'chunk AB\x01C 00\n' > ctl.txt
run 2 build ctl.txt fail.mat; says "a chunk tag is four printable ASCII characters"
printf 'texture\ndx9s CON\n' > device.txt
run 2 build device.txt fail.mat; says "'device.txt' line 2: 'CON' names a device, not a file"

# ---- Outputs -----------------------------------------------------------------------------
use "$dx9s"
cat > good.txt <<'SRC'
shader ps0
  ps_1_1
  tex t0
end
technique high
  pass
    pixel ps0
    coords 0x108
  end
end
SRC
sed 's/coords 0x108/coords 0x1108/' good.txt > badcoord.txt
run 2 badcoord.txt fail.dx9s; says "badcoord.txt:8: '0x1108' is not a texture-coordinate word"
run 0 good.txt kept.dx9s
cp kept.dx9s kept.copy
# A failed build with -f leaves the existing output as it was.
run 2 -f badcoord.txt kept.dx9s
cmp -s kept.dx9s kept.copy || { echo "FAIL: a failed build changed the existing output"; fail=1; }
# An output that is a folder, or in a folder that does not exist, is refused (exit 1) and
# leaves nothing behind.
mkdir folder.out
run 1 -f good.txt folder.out; says "cannot write 'folder.out': it is a folder"
run 1 good.txt nowhere/x.dx9s; says "cannot create 'nowhere/x.dx9s'"
use "$arc"
run 1 extract -f good.dat 7 folder.out; says "cannot write 'folder.out': it is a folder"
run 1 extract good.dat 7 nowhere/x.bin; says "the output folder does not exist"
use "$txt"
printf 'language 0\n1 one\n' > one.txt
run 0 build one.txt strings
run 1 build one.txt strings; says "exists (use -f to overwrite)"
run 0 build -f one.txt strings
[ "$(ls strings | wc -l)" -eq 1 ] || { echo "FAIL: txt build left $(ls strings)"; fail=1; }
[ -d folder.out ] && [ -z "$(ls folder.out)" ] || { echo "FAIL: the folder output was changed"; fail=1; }
clean "the output checks"
# ---- The model tool -------------------------------------------------------------------------
if [ -n "$mdl" ]; then
    use "$mdl"
    run 2 dump junk.bin; says "'junk.bin' is not a usable model file"
    run 2 dump empty.bin; says "not a chunk file"
    run 2 list junk.bin; says "'junk.bin' is not a usable model file"
    run 2 build escape.txt fail.mdl; says "'escape.txt' line 1: unknown statement"
    printable "mdl build escape.txt"
    printf 'geometry\n  geoset\n    positions 0 0 0 1 0 0 0 1 0\n    normalv 0 0 1 0 0 1 0 0 1\n    indices 0 1 2\n    groups 3:1\n    bones 0\n  end\nend\n' > g.txt
    run 0 build g.txt g.mdl
    python3 - <<'PY'
b = open("g.mdl", "rb").read()
open("cut.mdl", "wb").write(b[:-3])
r = bytearray(b)
r[5 + 8 + 48 + 4 + 8] = 0xFF  # the geoset's index count raised past the chunk
open("raised.mdl", "wb").write(bytes(r))
t = bytearray(b)
t[4] = 3
open("type3.mdl", "wb").write(bytes(t))
PY
    run 2 dump cut.mdl; says "'cut.mdl' is not a usable model file: chunk 3000 runs past the end"
    run 2 dump raised.mdl; says "'raised.mdl' is not a usable model file: a section runs past its chunk"
    run 2 dump type3.mdl; says "chunk-file type 3 is not a model"
    printf 'geometry\n  geoset\n    indices 70000\n  end\nend\n' > big.txt
    run 2 build big.txt fail.mdl; says "'big.txt' line 3: bad number '70000'"
    printf 'animation\n  bone 0 0 0\n    t 5 0 0 0\n    t 4 0 0 0\nend\n' > back.txt
    run 2 build back.txt fail.mdl; says "line 4: key times must not decrease"
    printf 'geometry\n' > open.txt
    run 2 build open.txt fail.mdl; says "missing 'end'"
    clean "the model tool"
fi

if [ -n "$tmet" ]; then
    use "$tmet"
    run 2 dump junk.bin; says "'junk.bin' is not a usable model-effects file"
    run 2 dump empty.bin; says "too short for its header"
    run 2 dump tiny.bin; says "too short for its header"
    run 2 build escape.txt fail.tmet; says "'escape.txt' line 1: unknown statement"
    printable "tmet build escape.txt"
    printf 'layout ids\ntexture 7\ncolour 0xff00ff00\nname glow\nvalue 1 2 3 4\nbinkey 9\neffect 3 1\n  stage 1 0 0 0 -1\n  record 11\n    rtexture 1 0\n    rconstant 0 3 0\n' > e.txt
    run 0 build e.txt e.tmet
    run 1 build e.txt e.tmet; says "it already exists"
    run 0 build -f e.txt e.tmet
    python3 - <<'PY'
import struct
b = open("e.tmet", "rb").read()
open("twelve.tmet", "wb").write(b[:12])
open("cut.tmet", "wb").write(b[:-3])
s = bytearray(b)
s[8:12] = struct.pack("<I", len(b))
open("sized.tmet", "wb").write(bytes(s))
v = bytearray(b)
v[4] = 2
open("v2.tmet", "wb").write(bytes(v))
# the first stage's kind (the second of the entry's five stage arrays) raised to 3
keys = 20 + struct.unpack_from("<i", b, 20)[0]
entries = 28 + struct.unpack_from("<i", b, 28)[0]
entry = entries + struct.unpack_from("<i", b, entries)[0]
kinds = entry + 12 + struct.unpack_from("<i", b, entry + 12)[0]
k = bytearray(b)
k[kinds:kinds + 4] = struct.pack("<I", 3)
open("kind3.tmet", "wb").write(bytes(k))
PY
    run 2 dump twelve.tmet; says "'twelve.tmet' is not a usable model-effects file: too short"
    run 2 dump cut.tmet; says "runs outside the file"
    run 2 dump sized.tmet; says "the size field is not below the file length"
    run 2 dump v2.tmet; says "version 2 is not 1"
    run 2 dump kind3.tmet; says "effect 0x3 stage 0: unknown stage kind 3"
    printf 'layout paths\ntexture ..\\x.tex\n' > up.txt
    run 2 build up.txt fail.tmet; says "'up.txt' line 2: path '..\\x.tex' leads out of its folder"
    printf 'effect 1\n  stage 0 0 5 0 0\n' > idx.txt
    run 2 build idx.txt fail.tmet; says "colour index out of range"
    run 1 build e.txt; says "usage:"
    run 1 dump -f e.tmet; says "usage:"
    run 1 dump nothere.tmet; says "cannot open 'nothere.tmet'"
    clean "the model-effects tool"
fi

if [ -n "$uiart" ]; then
    use "$uiart"
    mkdir uiout
    run 2 build junk.bin uiout; says "'junk.bin' line "
    printable "uiart build junk.bin"
    run 2 build escape.txt uiout; says "'escape.txt' line 1: a control character"
    printable "uiart build escape.txt"
    run 0 build empty.bin uiout; says "0 file(s) written"
    # An id is all a file is named by: no path from the description reaches the folder.
    printf 'text ..\\evil X\nX\ntext 5/../6 X\nX\n' > path.txt
    run 2 build path.txt uiout; says "'path.txt' line 1: bad file id"
    printf 'texture 7 16 16 ARGB8888\nend\ntexture 8 16 16 ARGB8888\n rect 0 0 99 1 FF000000\nend\n' > half.txt
    run 2 build half.txt uiout; says "'half.txt' line 4"
    [ -z "$(ls uiout)" ] || { echo "FAIL: uiart wrote files for a refused description"; fail=1; }
    printf 'DDS \x7c\x00\x00\x00' > cut.dds
    run 2 dump cut.dds; says "'cut.dds' is not a readable texture"
    rmdir uiout
    clean "the UI art tool"
fi

exit $fail
