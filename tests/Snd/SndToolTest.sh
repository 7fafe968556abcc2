#!/usr/bin/env bash
# The snd tool used as a new user would: help and version, a description written as layer III
# frames and dumped back into a description that builds the same bytes (also for the reference
# streams), the "AMP" record, outputs replaced only with -f, and messages with the cause and the
# path as typed for missing files (exit 1), malformed descriptions and streams (exit 2).
# Usage: SndToolTest.sh SND REFDIR
set -uo pipefail
tool=$1
refdir=$2
source "$(dirname "$0")/../support/HvToolTest.sh"

mkdir sub
cat > sub/tone.txt <<'TXT'
# two MPEG-1 frames of a steady line, then an intensity-stereo frame with CRC
frame 1 44100 joint ext=2
granule 0 0 gain=180
tone 12 9
granule 1 0 gain=180
tone 12 9
repeat 1
bytes FF FF 00   # a false sync
frame 1 44100 joint ext=1 crc=auto
granule 0 0 gain=200 block=2 mixed=1
lines 0 5 -3 2 1 15
granule 0 1 sfc=15
sf 1 2 3 4 5 6 7 1 2 3 4 5 6 7 1 2 3 4 5 6 7
TXT

run 0 --help; says "usage: snd mp3"
run 0 -h; says "snd dump FILE"
run 0 --version; says "snd "
run 1; says "usage:"
run 1 frobnicate x; says "usage:"
says "snd: unknown command 'frobnicate'"
run 1 mp3 sub/tone.txt; says "usage:"
run 0 mp3 sub/tone.txt tone.mp3
python3 - <<'PY' || fail=1
b = open("tone.mp3", "rb").read()
assert len(b) == 3 * 417 + 3, len(b)
assert b[:4] == bytes([0xFF, 0xFB, 0x90, 0x60]), b[:4].hex()   # MPEG-1 III, 128 kbit/s, 44.1 kHz, joint, ext 2
assert b[834:837] == b"\xff\xff\x00"
assert b[837:841] == bytes([0xFF, 0xFA, 0x90, 0x50]), b[837:841].hex()  # protected, ext 1
PY
run 0 dump tone.mp3
cp out.txt dumped.txt
says "frame 1 44100 joint bitrate=128000 ext=2 begin=0"
says "bytes FF FF 00"
says "switch=1 block=2 mixed=1"
run 0 mp3 dumped.txt again.mp3
cmp -s tone.mp3 again.mp3 || { echo "FAIL: the dump does not build the same stream"; fail=1; }

# The "AMP" record.
run 0 amp 1152 576 tone.mp3 amp.mp3
python3 -c "
b = open('amp.mp3', 'rb').read()
assert b[:11] == b'AMP' + (1152).to_bytes(4, 'little') + (576).to_bytes(4, 'little')
assert b[11:] == open('tone.mp3', 'rb').read()" || { echo "FAIL: amp wrote the wrong record"; fail=1; }
run 0 dump amp.mp3; says "amp 1152 576"
cp out.txt ampdump.txt
run 0 mp3 ampdump.txt amp2.mp3
cmp -s amp.mp3 amp2.mp3 || { echo "FAIL: the dump of an AMP stream does not build it again"; fail=1; }
run 1 amp -5 0 tone.mp3 x.mp3; says "sample counts"
run 1 amp 1 4294967296 tone.mp3 x.mp3; says "sample counts"

# Reference streams round-trip byte for byte.
for name in joint44 stereo44crc mono8 vbr44; do
    run 0 dump "$refdir/$name.mp3"
    cp out.txt "$name.txt"
    run 0 mp3 "$name.txt" "$name.mp3"
    cmp -s "$refdir/$name.mp3" "$name.mp3" || { echo "FAIL: $name does not round-trip"; fail=1; }
done

# Outputs and errors.
run 1 mp3 sub/tone.txt tone.mp3; says "cannot create 'tone.mp3': it already exists (-f replaces it)"
run 0 mp3 -f sub/tone.txt tone.mp3
run 1 amp 0 0 tone.mp3 amp.mp3; says "cannot create 'amp.mp3'"
run 1 mp3 sub/missing.txt out.mp3; says "cannot open 'sub/missing.txt'"
run 1 dump nothing.mp3; says "cannot open 'nothing.mp3': no such file"
printf 'frame 3 44100 joint\n' > bad.txt
run 2 mp3 bad.txt out.mp3; says "'bad.txt' line 1: unknown version '3'"
printf 'frame 2 44100 mono\n' > bad2.txt
run 2 mp3 bad2.txt out.mp3; says "'bad2.txt' frame 0: the version has no rate 44100 Hz"
printf 'frame 1 44100 mono\ngranule 0 0\nlines 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\ngranule 1 0 tables=1\ntone 3 2\n' > bad3.txt
run 2 mp3 bad3.txt out.mp3; says "frame 0: granule 1 channel 0: lines 2 and 3 (0, 2) have no code in table 1"
printf 'frame 1 44100 mono\ngranule 0 0 sfc=4\nsf 8\n' > bad4.txt
run 2 mp3 bad4.txt out.mp3; says "scale factor 0 (8) does not fit 3 bits"
printf 'frame 1 44100 mono bitrate=32000\ngranule 0 0\nlines 0%s\n' "$(printf ' 8000%.0s' $(seq 60))" > big.txt
run 2 mp3 big.txt out.mp3; says "does not fit (slot"
printf 'frame 1 44100 mono\nframe 1 44100 mono begin=3\n' > begin.txt
run 0 mp3 begin.txt begin.mp3
printf 'frame 1 44100 mono\ngranule 0 0\ntone 5 3\nframe 1 44100 mono begin=396\n' > overlap.txt
run 2 mp3 overlap.txt out.mp3; says "reaches into the main data of the frame before"
printf 'frame 1 32000 stereo bitrate=320000\nrepeat 100000\n' > huge.txt
run 2 mp3 huge.txt out.mp3; says "'huge.txt' the stream grows past 64 MiB"
printf 'bytes 00\nrepeat 3\n' > rep.txt
run 2 mp3 rep.txt out.mp3; says "'rep.txt' line 2: repeat follows a frame"
[ -e out.mp3 ] && { echo "FAIL: a failed build left out.mp3"; fail=1; }
printf '\x01\x02\x03' > tiny.mp3
run 2 dump tiny.mp3; says "'tiny.mp3' is not a usable MP3 stream: no layer III frame found"
# Sound scripts: assembled, dumped back into source that assembles to the same file, refused
# with the line and the cause, never written over without -f.
cat > sub/script.txt <<'TXT'
string tone "tone.mp3"
string other "sub\\other \"q\".mp3"
top:
    push @tone
    play
    push 250
    wait
    jmp top
TXT
run 0 script sub/script.txt sub/script.snd
run 1 script sub/script.txt sub/script.snd
says "sub/script.snd"
run 0 script -f sub/script.txt sub/script.snd
run 0 dump sub/script.snd
tr -d '\r' < out.txt > sub/again.txt
grep -q 'string s1 "sub\\\\other \\"q\\".mp3"' sub/again.txt || { echo "FAIL: the dump lost a string"; cat sub/again.txt; fail=1; }
run 0 script sub/again.txt sub/again.snd
cmp -s sub/script.snd sub/again.snd || { echo "FAIL: the dumped script assembles to other bytes"; fail=1; }
printf 'push 1\nfly\n' > sub/bad.txt
run 2 script sub/bad.txt sub/bad.snd
says "'sub/bad.txt' line 2: unknown instruction 'fly'"
[ ! -e sub/bad.snd ] || { echo "FAIL: a refused script was written"; fail=1; }
run 1 script sub/none.txt sub/none.snd
says "sub/none.txt"
run 1 script sub/script.txt
printf 'ffqt\010\002\000\000\000' > sub/cut.snd
run 0 dump sub/cut.snd
# A file that is not text (a stream given as a source) is refused with the cause, exit 2, and
# none of its bytes reach the terminal.
run 2 script tone.mp3 sub/tone.snd
says "'tone.mp3' is not a sound script source: byte 0x"
if tr -d '\r\n' < out.txt | LC_ALL=C grep -q '[^[:print:]]'; then
    echo "FAIL: the message passes on bytes of the file"; cat -v out.txt; fail=1
fi
[ ! -e sub/tone.snd ] || { echo "FAIL: a refused source was written"; fail=1; }

exit $fail
