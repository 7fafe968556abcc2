#!/usr/bin/env bash
# snd play under Wine: usage errors (exit 1), a missing file, a short one-shot that plays on the
# mute device and ends (exit 0, counts printed), junk data (exit 2), flags the layer refuses,
# and the demo sound scripts assembled beside the stream and played to their end.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 1 "no file" "$wine" "$tool" play
expect 1 "missing file" "$wine" "$tool" play missing.mp3
grep -q "'missing.mp3'" err.txt || { echo "FAIL: the message names no path"; cat err.txt; fail=1; }

printf 'frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\ntone 5 3\nrepeat 80\n' > tone.txt
expect 0 "make a stream" "$wine" "$tool" mp3 tone.txt tone.mp3
expect 0 "a one-shot plays and ends" "$wine" "$tool" play tone.mp3
tr -d '\r' < out.txt > played.txt
grep -q "voices 1, streams 0" played.txt || { echo "FAIL: no count of the playing voice"; cat played.txt; fail=1; }
grep -q "^ended after" played.txt || { echo "FAIL: no end"; cat played.txt; fail=1; }

demo=$(cd "$(dirname "$0")/../../tools/snd/demo" && pwd)
for name in Chimes Theme; do
    expect 0 "assemble the $name demo" "$wine" "$tool" script "$demo/$name.txt" "$name.snd"
    expect 0 "the $name demo plays and ends" "$wine" "$tool" play "$name.snd"
    tr -d '\r' < out.txt > played.txt
    grep -q "^ended after" played.txt || { echo "FAIL: the $name demo did not end"; cat played.txt err.txt; fail=1; }
done

expect 1 "a loop without handle" "$wine" "$tool" play tone.mp3 0x50
expect 1 "flags the play refuses" "$wine" "$tool" play tone.mp3 0x400
expect 1 "flags that are no number" "$wine" "$tool" play tone.mp3 loud

# Without a display DirectSound gets no window: the message says so.
expect 1 "dsound without a display" env -u DISPLAY "$wine" "$tool" play --device dsound tone.mp3
grep -qF "there is no display (DISPLAY is not set)" err.txt || { echo "FAIL: the missing display is not named"; cat err.txt; fail=1; }

head -c 3000 /dev/urandom | tr -d '\377' > junk.mp3
expect 2 "junk data" "$wine" "$tool" play junk.mp3
grep -q "'junk.mp3'" err.txt || { echo "FAIL: the message names no path"; cat err.txt; fail=1; }

exit $fail
