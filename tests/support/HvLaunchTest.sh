#!/usr/bin/env bash
# The launcher leaves nothing in the temporary folder: a program it ran that ended without
# destructors, with a process of its own still holding a file there open, leaves no trace; the
# folder of a launcher that is gone is removed by the next; the program's exit code is passed on.
#   HvLaunchTest.sh <HvLaunch.exe> <HvLaunchProbe.exe>
set -uo pipefail
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
launch=$1
probe=$2
fail() { echo "FAIL: $*"; exit 1; }

base=$("$wine" cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')
unix_base=$("$wine" winepath -u "$base" </dev/null | tr -d '\r')
[ -d "$unix_base" ] || fail "no temporary folder ($base)"
# A run folder of a launcher that no longer runs (no process has so high an id).
orphan="$unix_base/hvrun_4000000001"
mkdir -p "$orphan/hvtest_1" && echo left > "$orphan/hvtest_1/file"

cd "$(dirname "$probe")" || fail "no folder of $probe"
out=$("$wine" "$launch" "$(basename "$probe")" </dev/null | tr -d '\r')
code=$?
[ "$code" -eq 7 ] || fail "exit code $code, not the program's 7 (output: $out)"
case $out in
"$base"\\hvrun_*\\) ;;
*) fail "the program's temporary folder \"$out\" is not a run folder in $base" ;;
esac
unix_run=$("$wine" winepath -u "$out" </dev/null | tr -d '\r')
[ ! -e "$unix_run" ] || fail "the run folder is left: $(ls -R "$unix_run")"
[ ! -e "$unix_base/hvtest_left" ] || fail "the program wrote into the temporary folder itself"
[ ! -e "$orphan" ] || fail "the orphaned run folder is left"
exit 0
