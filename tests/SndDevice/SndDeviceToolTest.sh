#!/usr/bin/env bash
# snd play on the output devices under Wine (the null sound device): a one-shot plays and ends on
# DirectSound and on the audio kit stand-in placed beside the tool; a device name the tool does
# not know is a usage error. snd environments lists an environments file.
set -uo pipefail
tool=$1
kit=$2
source "$(dirname "$0")/../support/HvToolTest.sh"

# The tool and the kit side by side, as the client and the kit ship.
cp "$tool" snd.exe && cp "$kit" HvAudioKit.dll

printf 'frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\ntone 5 3\nrepeat 80\n' > tone.txt
expect 0 "make a stream" "$wine" ./snd.exe mp3 tone.txt tone.mp3
for device in mute dsound kit; do
  expect 0 "a one-shot plays and ends on $device" "$wine" ./snd.exe play --device $device tone.mp3
  tr -d '\r' < out.txt > played.txt
  grep -q "^ended after" played.txt || { echo "FAIL: no end on $device"; cat played.txt; fail=1; }
done
expect 1 "an unknown device" "$wine" ./snd.exe play --device loud tone.mp3
expect 1 "no device named" "$wine" ./snd.exe play tone.mp3 --device

printf '[Hall]\r\nRoomEffect=-1000\r\n[Cave]\r\nRoomEffect=-3000\r\nReverbPan=0,0.5,-1\r\n' > env.ini
run 0 environments env.ini
says "0 RoomEffect=-1000 RoomEffectHF=-100"
says "1 RoomEffect=-3000"
says "ReverbPan=0,0.5,-1"
expect 1 "a missing environments file" "$wine" ./snd.exe environments none.ini
grep -q "'none.ini'" err.txt || { echo "FAIL: the message names no path"; cat err.txt; fail=1; }

exit $fail
