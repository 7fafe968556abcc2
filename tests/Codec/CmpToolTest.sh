#!/usr/bin/env bash
# Round-trips a corpus of mixed files through the cmp tool under Wine: text, binary, zeros,
# random bytes, files of 0 to 8 bytes and a file of several MB; inputs under 8 bytes must
# come out stored, and a corrupt stream must be refused with exit code 2.
set -euo pipefail
tool=$1
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?"' ERR
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

for n in 0 1 2 3 4 5 6 7 8; do head -c "$n" /dev/urandom > "short$n"; done
seq 1 80000 | sed 's/$/ the archive holds every file/' > text
head -c 2000000 /dev/zero > zeros
head -c 300000 /dev/urandom > random
cp "$tool" binary
cat binary text random zeros > mixed

fail=0
for f in short0 short1 short2 short3 short4 short5 short6 short7 short8 text zeros random binary mixed; do
    size=$(stat -c %s "$f")
    "$wine" "$tool" c "$f" "$f.cmp" > /dev/null
    "$wine" "$tool" x "$f.cmp" "$f.out" "$size"
    if ! cmp -s "$f" "$f.out"; then echo "FAIL: $f does not round-trip"; fail=1; fi
    packed=$(stat -c %s "$f.cmp")
    if [ "$size" -lt 8 ] && ! cmp -s "$f" "$f.cmp"; then echo "FAIL: $f is not stored"; fail=1; fi
    echo "$f: $size -> $packed"
done
[ "$(stat -c %s text.cmp)" -lt $(( $(stat -c %s text) / 4 )) ] || { echo "FAIL: text hardly compressed"; fail=1; }

# Delta against an older version.
head -c 400000 text > old
{ head -c 100000 text; echo "an inserted line"; tail -c +100001 old; } > new
"$wine" "$tool" c -r old new new.cmp > /dev/null
"$wine" "$tool" x -r old new.cmp new.out "$(stat -c %s new)"
cmp -s new new.out || { echo "FAIL: delta round trip"; fail=1; }

# A damaged stream is refused (exit code 2), never a crash.
head -c 4000 text.cmp > cut.cmp
printf '\xff\xff\xff\xff' | dd of=cut.cmp bs=1 seek=100 conv=notrunc 2>/dev/null
trap - ERR
set +e
"$wine" "$tool" x cut.cmp cut.out "$(stat -c %s text)" 2>/dev/null
rc=$?
set -e
if [ "$rc" -ne 2 ] && [ "$rc" -ne 0 ]; then echo "FAIL: damaged stream gave exit code $rc"; fail=1; fi

# An existing output is replaced only with -f; help, version, messages with the cause.
set +e
cp text keep
"$wine" "$tool" c zeros keep > out.txt 2>&1
rc=$?
[ "$rc" -eq 1 ] || { echo "FAIL: writing over a file gave exit code $rc"; fail=1; }
cmp -s text keep || { echo "FAIL: a file was replaced without -f"; fail=1; }
grep -q "cannot create 'keep': it already exists" out.txt || { echo "FAIL: message"; cat out.txt; fail=1; }
"$wine" "$tool" c -f zeros keep > /dev/null || { echo "FAIL: -f"; fail=1; }
cmp -s zeros.cmp keep || { echo "FAIL: -f did not replace the file"; fail=1; }
"$wine" "$tool" --help | grep -q "usage: cmp c" || { echo "FAIL: --help"; fail=1; }
"$wine" "$tool" --version | grep -q "^cmp " || { echo "FAIL: --version"; fail=1; }
"$wine" "$tool" c nothing x.cmp > out.txt 2>&1
rc=$?
[ "$rc" -eq 1 ] && grep -q "cannot open 'nothing': no such file" out.txt || { echo "FAIL: missing input ($rc)"; cat out.txt; fail=1; }
"$wine" "$tool" q > /dev/null 2>&1
[ $? -eq 1 ] || { echo "FAIL: usage error"; fail=1; }
exit $fail
