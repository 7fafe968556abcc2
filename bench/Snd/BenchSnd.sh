#!/usr/bin/env bash
# The MP3 decoder's benchmark stream and its yardstick.
#   BenchSnd.sh make OUTDIR   writes OUTDIR/music60.mp3: 60 s of a synthetic piece (six seconds
#                             of tones, vibrato, clicks and a noise burst, ten times over) that
#                             lame encodes at 128 kbit/s, 44.1 kHz, joint stereo (the build
#                             makes it for the benchmark)
#   BenchSnd.sh [BUILDDIR]    runs BenchSnd under Wine, which prints its own decode time as a
#                             multiple of real time and as a ratio to mpg123's native decode of
#                             the same stream (mpg123 -q -t, which it times itself)
# lame and mpg123 are yardsticks only: run natively, nothing of theirs is linked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

make_stream() {
    local out=$1
    mkdir -p "$out"
    [ -s "$out/music60.mp3" ] && return 0
    # Without lame the build goes on; the benchmark then says that it has no stream.
    command -v lame > /dev/null || { echo "BenchSnd: lame is not installed: no benchmark stream" >&2; return 0; }
    python3 - "$out/music60.wav" <<'PY'
import array, math, random, sys, wave
rate, seconds = 44100, 6  # six seconds, played ten times
rnd = random.Random(3)
tau = 2 * math.pi
out = array.array("h")
for i in range(rate * seconds):
    t = i / rate
    base = 0.22 * math.sin(tau * (196 + 2 * math.sin(5 * t)) * t) + 0.1 * math.sin(tau * 1568 * t)
    left = base + 0.12 * math.sin(tau * 523.25 * t)
    right = base + 0.12 * math.sin(tau * 659.25 * t)
    if (t % 0.5) < 0.003 or 4 < t < 4.5:
        n = rnd.random() - 0.5
        left += 0.4 * n
        right += 0.35 * n
    out.append(int(max(-1.0, min(1.0, left)) * 32767))
    out.append(int(max(-1.0, min(1.0, right)) * 32767))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(out.tobytes() * 10)
PY
    lame -t --quiet -b 128 -m j "$out/music60.wav" "$out/music60.mp3"
    rm -f "$out/music60.wav"
}

if [ "${1:-}" = make ]; then
    make_stream "$2"
    exit 0
fi

build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
source "$here/../../scripts/common.sh"
HV_BUILD_DIR=$(cd "$build" && pwd)
export HV_BUILD_DIR
make_stream "$HV_BUILD_DIR/bench/mp3"
hv_wine_start
export HV_UNATTENDED=1
"$HV_WINE" "$HV_BUILD_DIR/bench/Snd/BenchSnd.exe" "$@"
