#!/usr/bin/env bash
# Test fixture: a one-second 1 kHz sine at 44.1 kHz, mono, written by python3 and encoded by lame.
# Usage: KitSine.sh OUTDIR      writes OUTDIR/sine1k.mp3
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
for tool in python3 lame; do
    command -v "$tool" > /dev/null || { echo "KitSine: $tool is not installed" >&2; exit 1; }
done
python3 - <<'PY'
import math, struct, wave
rate = 44100
with wave.open("sine1k.wav", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(round(0.5 * 32767 * math.sin(2 * math.pi * 1000 * i / rate))))
                           for i in range(rate)))
PY
lame -t --quiet -b 128 -m m sine1k.wav sine1k.mp3
rm -f sine1k.wav
