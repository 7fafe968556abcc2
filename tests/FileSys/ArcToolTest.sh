#!/usr/bin/env bash
# Round-trips 2,000 files of random sizes (mostly 0 bytes to 64 KB, a few up to 4 MB) through
# the arc tool under Wine, byte for byte; then damages stored streams and expects verify to
# list them (exit code 2) and their extraction to fail, while the others still extract.
set -euo pipefail
tool=$1
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?"' ERR
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir in out

python3 - <<'PY'
import os, random
random.seed(8)
sized = []
text = b"".join(b"%d the archive holds every file\n" % i for i in range(200000))
for i in range(1, 2001):
    n = random.randint(65537, 4 << 20) if i % 400 == 0 else random.choice([0, random.randint(1, 65536)])
    kind = i % 3
    if kind == 0:
        data = os.urandom(n)
    elif kind == 1:
        start = random.randint(0, len(text) - 1)
        data = (text[start:] + text)[:n]
    else:
        data = bytes(n)
    open("in/%d" % i, "wb").write(data)
    if n > 100: sized.append(i)
# Three files with stored bytes to damage, and one to keep.
open("damaged.txt", "w").write(" ".join(map(str, sized[:3])))
open("kept.txt", "w").write(str(sized[3]))
PY
damaged=$(cat damaged.txt)
kept=$(cat kept.txt)

fail=0
"$wine" "$tool" create arc.dat
"$wine" "$tool" add-dir arc.dat in > /dev/null
"$wine" "$tool" extract-all arc.dat out > /dev/null
diff -r in out > /dev/null || { echo "FAIL: the files do not round-trip"; fail=1; }
"$wine" "$tool" verify arc.dat > /dev/null || { echo "FAIL: verify of an intact archive"; fail=1; }

# Damage: verify lists exactly the damaged files; they no longer extract, the others do.
for id in $damaged; do "$wine" "$tool" damage arc.dat "$id"; done
trap - ERR
set +e
"$wine" "$tool" verify arc.dat > verify.out
rc=$?
tr -d '\r' < verify.out > verify.txt
[ "$rc" -eq 2 ] || { echo "FAIL: verify of a damaged archive gave exit code $rc"; fail=1; }
grep -c '^damaged' verify.txt | grep -qx 3 || { echo "FAIL: verify listed"; cat verify.txt; fail=1; }
for id in $damaged; do
    grep -qx "damaged $id 0" verify.txt || { echo "FAIL: $id not listed"; fail=1; }
    "$wine" "$tool" extract arc.dat "$id" "x$id" 2>/dev/null && { echo "FAIL: damaged $id extracted"; fail=1; }
done
"$wine" "$tool" extract arc.dat "$kept" kept && cmp -s kept "in/$kept" || { echo "FAIL: $kept after the damage"; fail=1; }
exit $fail
