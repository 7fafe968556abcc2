#!/usr/bin/env bash
# snd categories under Wine: help and version, usage errors (exit 1), a missing file (exit 1,
# the path and the cause), a clean file listed with its ids (exit 0), a file the loader corrects
# (exit 2, its messages listed) and hostile bytes kept off the terminal.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "--help" "$wine" "$tool" --help
grep -q "snd categories FILE" out.txt || { echo "FAIL: --help prints no usage"; fail=1; }
expect 0 "--version" "$wine" "$tool" --version
expect 1 "no arguments" "$wine" "$tool"
expect 1 "unknown command" "$wine" "$tool" mix a.ini
grep -qF "unknown command 'mix'" err.txt || { echo "FAIL: the message does not name the word typed"; cat err.txt; fail=1; }
expect 1 "no file" "$wine" "$tool" categories
expect 1 "two files" "$wine" "$tool" categories a.ini b.ini
expect 1 "missing file" "$wine" "$tool" categories missing.ini
grep -q "'missing.ini': no such file" err.txt || { echo "FAIL: the message names no path or cause"; cat err.txt; fail=1; }

printf '[default]\r\nMaxSounds=10\r\n[fog]\r\nVolume=-300\r\nEffects=-500\r\nMinSounds=2\r\nMaxSounds=6\r\nSoundType=1\r\n3DMode=2\r\n[music]\r\nSoundType=3\r\n' > good.ini
expect 0 "a clean file" "$wine" "$tool" categories good.ini
tr -d '\r' < out.txt > listed.txt
for line in \
    "default 0xD2FA8D3F volume=0 effects=-10000 min=4 max=10 limit=10 type=0 3d=0 solo=0 mute=0" \
    "fog     0x30000D96 volume=-300 effects=-500 min=2 max=6 limit=6 type=1 3d=2 solo=0 mute=0" \
    "music   0x300A2B5B volume=0 effects=-10000 min=4 max=8 limit=8 type=3 3d=0 solo=0 mute=0"; do
    grep -qxF -- "$line" listed.txt || { echo "FAIL: not listed: $line"; cat listed.txt; fail=1; }
done
grep -q "^log:" listed.txt && { echo "FAIL: a clean file logged"; fail=1; }

printf '[rain]\r\nSoundType=9\r\n3DMode=-1\r\nMinSounds=9\r\nMaxSounds=3\r\n[thunderclap]\r\n' > bad.ini
expect 2 "a file the loader corrects" "$wine" "$tool" categories bad.ini
tr -d '\r' < out.txt > listed.txt
for text in "SoundType 9 outside 0..4; using 4" "3DMode -1 outside 0..2; using 0" "MinSounds 9 above MaxSounds 3" \
    "Category name 'thunderclap' is longer than seven characters" "has no category 'default'"; do
    grep -qF -- "$text" listed.txt || { echo "FAIL: no log line '$text'"; cat listed.txt; fail=1; }
done
grep -qF "min=3 max=3" listed.txt || { echo "FAIL: the corrected values are not listed"; fail=1; }
grep -qF "'bad.ini'" err.txt || { echo "FAIL: the message names no path"; fail=1; }

python3 -c "open('hostile.ini','wb').write(b'[a\x1b[2J]\r\nVolume=\x07\r\n[\x1b]0;x\x07b]\r\n' + bytes(range(256)))"
"$wine" "$tool" categories hostile.ini > out.txt 2>&1
rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 2 ] || { echo "FAIL: hostile file: exit code $rc"; fail=1; }
if tr -d '\r\n\t' < out.txt | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "FAIL: the listing passes on control characters"; cat -v out.txt; fail=1
fi

# A file of another kind (an MP3 stream) is refused by the loader itself: exit 2 with the
# cause, and no category (none with an empty name) or environment record is listed.
printf '\377\373\220\144\000\017\360\000' > song.mp3
expect 2 "an MP3 as a categories file" "$wine" "$tool" categories song.mp3
grep -qF "'song.mp3' is not a categories file" err.txt || { echo "FAIL: no cause for the MP3"; cat err.txt; fail=1; }
grep -qF "text outside any named [section]" err.txt || { echo "FAIL: the cause is not given"; cat err.txt; fail=1; }
grep -q "0x30000000" out.txt && { echo "FAIL: a category without a name was listed"; cat out.txt; fail=1; }
expect 2 "an MP3 as an environments file" "$wine" "$tool" environments song.mp3
grep -qF "'song.mp3' is not an environments file" err.txt || { echo "FAIL: no cause for the MP3"; cat err.txt; fail=1; }
grep -q "RoomEffect=" out.txt && { echo "FAIL: a record was printed for the MP3"; cat out.txt; fail=1; }
printf '\000\000\000\017[default]\r\n' > zero.mp3
expect 2 "a file that is not text as a categories file" "$wine" "$tool" categories zero.mp3
grep -qF "'zero.mp3' is not a categories file" err.txt && grep -qF "it is not text" err.txt ||
    { echo "FAIL: no cause for the file that is not text"; cat err.txt; fail=1; }
printf '[Hall]\r\nRoomEffect=-1000\r\n' > eax.ini
expect 0 "an environments file" "$wine" "$tool" environments eax.ini
grep -q "^0 RoomEffect=-1000 " out.txt || { echo "FAIL: the record is not listed"; cat out.txt; fail=1; }

exit $fail
