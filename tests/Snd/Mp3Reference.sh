#!/usr/bin/env bash
# Test fixture: reference MP3 streams and their PCM. python3 writes WAV inputs (tones,
# sweeps, noise, clicks, silence, a clipping square wave), lame encodes them natively over
# the MPEG-1, MPEG-2 and MPEG-2.5 rates and channel modes (no tag frame), and
# mpg123 --no-gapless decodes each stream to raw 16-bit PCM beside it.
# Usage: Mp3Reference.sh OUTDIR      writes OUTDIR/NAME.mp3 and OUTDIR/NAME.pcm
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
for tool in python3 lame mpg123; do
    command -v "$tool" > /dev/null || { echo "Mp3Reference: $tool is not installed" >&2; exit 1; }
done

python3 - <<'PY'
import math, random, struct, wave

def write(name, rate, channels, seconds, fn):
    n = int(rate * seconds)
    frames = bytearray()
    for i in range(n):
        t = i / rate
        for ch in range(channels):
            v = max(-1.0, min(1.0, fn(t, ch)))
            frames += struct.pack("<h", int(round(v * 32767)))
    with wave.open(name + ".wav", "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))

rnd = random.Random(7)
def music(t, ch):
    v = 0.25 * math.sin(2 * math.pi * (220 + 3 * math.sin(6 * t)) * t)
    v += 0.15 * math.sin(2 * math.pi * (660 if ch == 0 else 880) * t)
    v += 0.08 * math.sin(2 * math.pi * 3520 * t) * (1 + math.sin(2 * math.pi * 0.7 * t))
    if (t % 0.37) < 0.004:  # clicks: block switching
        v += 0.6 * (rnd.random() - 0.5)
    if 0.8 < (t % 1.6) < 1.0:  # noise bursts
        v += 0.3 * (rnd.random() - 0.5)
    return v
def sweep(t, ch):
    f = 40 * (600 ** (t / 3.0))
    return 0.4 * math.sin(2 * math.pi * 40 * 3.0 / math.log(600) * (600 ** (t / 3.0)) * (1 if ch == 0 else 1.001))
def noise(t, ch):
    return 0.3 * (rnd.random() - 0.5) + (0.1 * math.sin(2 * math.pi * 440 * t) if ch else 0.0)
def loud(t, ch):
    return 0.999 if math.sin(2 * math.pi * 110 * t) >= 0 else -0.999
def silence(t, ch):
    return 0.0

write("music44", 44100, 2, 3.0, music)
write("sweep48", 48000, 1, 3.0, sweep)
write("noise32", 32000, 2, 2.0, noise)
write("loud44", 44100, 2, 1.5, loud)
write("music22", 22050, 2, 3.0, music)
write("sweep24", 24000, 1, 3.0, sweep)
write("noise16", 16000, 2, 2.0, noise)
write("music11", 11025, 1, 3.0, music)
write("music12", 12000, 2, 3.0, music)
write("sweep8", 8000, 1, 3.0, sweep)
write("music8", 8000, 2, 3.0, music)
write("silence44", 44100, 2, 1.0, silence)
PY

# name, input, lame options
encode() {
    local name=$1 input=$2
    shift 2
    lame -t --quiet "$@" "$input.wav" "$name.mp3"
    mpg123 --no-gapless -q -s "$name.mp3" > "$name.pcm"
}
encode joint44 music44 -b 128 -m j
encode stereo44crc music44 -b 192 -m s -p
encode mono48 sweep48 -b 64 -m m
encode dual32 noise32 -b 96 -m d
encode clip44 loud44 -b 128 -m j
encode vbr44 music44 -V 2
encode silence44 silence44 -b 128 -m j
encode joint22 music22 -b 64 -m j --resample 22.05
encode mono24 sweep24 -b 32 -m m --resample 24
encode stereo16crc noise16 -b 48 -m s -p --resample 16
encode mono11 music11 -b 24 -m m --resample 11.025
encode joint12 music12 -b 32 -m j --resample 12
encode mono8 sweep8 -b 16 -m m --resample 8
encode joint8 music8 -b 24 -m j --resample 8
rm -f ./*.wav
