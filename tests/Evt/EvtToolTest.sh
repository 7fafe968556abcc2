#!/usr/bin/env bash
# The evt tool under Wine on a small hand-made recording: info and dump show the identity,
# options, frames, record sizes and context time, never a payload (the run secret and a
# password line stay out); usage, missing and damaged files give exit codes 1 and 2.
set -uo pipefail
tool=$1
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail=0
check() { # description, condition...
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
bytes() { printf "$(printf '\\x%s' "$@")"; }
rep() { local n=$1 b=$2 i; for ((i = 0; i < n; i++)); do printf '%s ' "$b"; done; }

options='authsrv=127.0.0.1\npassword=Pw9Hidden\n'   # 37 bytes: the tool must leave the password out
{
    bytes 72 74 76 65 f2 8f 00 00                   # "rtve", 36850
    bytes 23 79 00                                  # posted record, 121 bytes
    bytes 31 49 52 7e 00 00 00 00 6d 00 00 00       # identity code, word 0, 109 bytes
    bytes 01 00 00 00 $(rep 32 ab) $(rep 32 cd) 25 00 00 00
    printf "$options"
    bytes 84 10 00 01 02 03 04 05 06 07 08 00 00 00 00 00 00 00 00   # time base, no start record
    bytes 81 10 00 00 00  82 10 00 00 00  a9 00 00 00 00 00 00 00 00 # 16 ms, a frame, its words
    bytes 81 11 00 00 00  82 11 00 00 00  a9 00 00 00 00 00 00 00 00 # 17 ms, a frame, its words
} > run.rec

info=$("$wine" "$tool" info run.rec); rc=$?
echo "$info"
check "info exits 0" [ $rc -eq 0 ]
check "info names the build" grep -q "build abababab" <<<"$info"
check "info gives the secret's size" grep -q "run secret 32 bytes" <<<"$info"
check "info lists the options" grep -q "authsrv=127.0.0.1" <<<"$info"
check "info counts frames" grep -q "^frames: 2" <<<"$info"
check "info gives the context time" grep -q "^length: 33 ms" <<<"$info"
check "info counts records" grep -q "^records: 8" <<<"$info"
dump=$("$wine" "$tool" dump run.rec); rc=$?
echo "$dump"
check "dump exits 0" [ $rc -eq 0 ]
check "dump shows the identity record" grep -q "^0 35 0 121 0" <<<"$dump"
check "dump shows the last frame" grep -q "^6 2 1 4 33" <<<"$dump"
for out in "$info" "$dump"; do
    check "no secret bytes" bash -c "! grep -qi 'cdcdcd' <<<'$out'"
    check "no password" bash -c "! grep -qi 'Pw9Hidden\|password' <<<'$out'"
done

"$wine" "$tool" --version | grep -q "^evt " || { echo "FAIL: --version"; fail=1; }
"$wine" "$tool" > /dev/null 2>&1; check "no arguments: usage, exit 1" [ $? -eq 1 ]
"$wine" "$tool" list run.rec > /dev/null 2>&1; check "unknown command: exit 1" [ $? -eq 1 ]
err=$("$wine" "$tool" info missing.rec 2>&1 >/dev/null); rc=$?
check "missing file: exit 1 naming it" [ $rc -eq 1 ]
check "missing file named as typed" grep -q "missing.rec" <<<"$err"
head -c 8 run.rec > bare.rec; tail -c +133 run.rec >> bare.rec
"$wine" "$tool" info bare.rec > /dev/null 2>&1; check "no identity: exit 2" [ $? -eq 2 ]
head -c $(( $(stat -c %s run.rec) - 3 )) run.rec > cut.rec
"$wine" "$tool" dump cut.rec > /dev/null 2>&1; check "cut record: exit 2" [ $? -eq 2 ]
printf 'not a recording' > text.rec
"$wine" "$tool" info text.rec > /dev/null 2>&1; check "not a recording: exit 2" [ $? -eq 2 ]
exit $fail
