#!/usr/bin/env bash
# The local world built from tests/world (scripts/world.sh with the built tools): the build's
# world (built once by the setup test ClientRoadWorld, here only checked up to date, built when
# missing), copied with its staging folder into a folder of this test's own: 'world dump' checks every file against its check value and gives the families
# back; the world holds the UI forms, the message icons, the login screen's art, all 99 English
# string files, the fonts' glyph files (code points 33 to 126 and the Latin-1 range), the licence agreement of every territory and language, both sound profiles (read back as the sound layer reads
# them), the portal library signed by the publisher, the characters' skeleton and the selection
# scene's spot model, the minimap's pattern and world-map tiles, the compass's face, the start
# menu bar's, the skill bar's, the weapon bar's and the
# target's clear button's art, the model effects, the loading screen's picture of the demo
# outpost, and the local account as its servers keep it;
# a second run is skipped as up to date, also when its inputs are only newer (same contents), and
# a run after a change of the inputs' digest builds again.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
build=${HV_BUILD_DIR:-$root/build}
world=$build/tools/world/world.exe
snd=$build/tools/snd/snd.exe

# The build's world is the one world.sh builds from these inputs (its digest covers the sources,
# the tools and world.sh itself): building the same world a second time here cost more than the
# rest of the test. The copy keeps the times, so the up-to-date checks below see what they would
# see in a world of their own.
bash "$root/scripts/world.sh" --no-build "$build/world" > build.txt 2>&1 || { echo "FAIL: world.sh"; cat build.txt; exit 1; }
cp -a "$build/world" w && cp -a "$build/world.src" w.src || { echo "FAIL: the build's world could not be copied"; exit 1; }
expect 0 "world dump" "$wine" "$world" dump w
for family in 96337 144535 106033 192406 8957 175192 175191 376457 200000 200098 220000 220001 $((220000 + 16 * 119)) $((220001 + 16 * 119)) \
    144741 144742 144743 144744 144745 144746 151419 156332 156337 276452 331960 350944 19968 301007 \
    9153 183491 157669 143015 143016 143017 143780 143021 143023 144758 143032 293019 206255 134765; do
    grep -q "^$family " out.txt || { echo "FAIL: the world lacks family $family"; fail=1; }
done
[ "$(grep -c '^2000[0-9][0-9] strings/' out.txt)" = 99 ] || { echo "FAIL: not 99 English string files"; fail=1; }
version() { awk -v f="$1" '$1 == "file" && $2 == f {print $3}' w/world.txt; }
expect 0 "snd categories" "$wine" "$snd" categories "w/$(version 175192)"
grep -q "^ui " out.txt && grep -q "^music " out.txt || { echo "FAIL: the categories read back differ"; cat out.txt; fail=1; }
expect 0 "snd environments" "$wine" "$snd" environments "w/$(version 175191)"
grep -qi "cave" out.txt || grep -q "3.5" out.txt || { echo "FAIL: the environments read back differ"; cat out.txt; fail=1; }
cmp -s "w/$(version 376457)" "w.src/portal/signed.exe" && ! cmp -s "w/$(version 376457)" "w.src/portal/unsigned.exe" ||
    { echo "FAIL: the portal library is not the signed stand-in"; fail=1; }
grep -q "Everyone" w/motd.ini || { echo "FAIL: no announcements for everybody"; fail=1; }
# The local account as its servers keep it: both characters with their summaries, no password.
[ "$(grep -c '^character ' w/account.txt)" = 2 ] || { echo "FAIL: the stored account lacks its two characters"; fail=1; }
password=$(awk '$1 == "password" {print $2}' "$root/tests/world/Account.txt")
grep -qF "$password" w/account.txt && { echo "FAIL: the stored account holds the password"; fail=1; }
bash "$root/scripts/world.sh" --no-build "$dir/w" > again.txt 2>&1
grep -q "up to date" again.txt || { echo "FAIL: an unchanged world was built again"; cat again.txt; fail=1; }
# Inputs newer than the world with the same contents (a fresh checkout, tools relinked by a
# build): still up to date, by the inputs' digest, and the world is not touched.
touch -d '2000-01-01 00:00' w/world.txt
before=$(stat -c %Y w/account.txt)
bash "$root/scripts/world.sh" --no-build "$dir/w" > third.txt 2>&1
grep -q "up to date (inputs newer, contents unchanged)" third.txt ||
    { echo "FAIL: a world whose inputs were only touched was built again"; cat third.txt; fail=1; }
[ "$(stat -c %Y w/account.txt)" = "$before" ] || { echo "FAIL: the up-to-date world was rewritten"; fail=1; }
# A digest that differs (inputs changed since) makes the next run build: its first tool step
# runs (a stand-in for Wine that refuses shows it without the whole build) and the stale
# digest is gone.
echo "0000" > w/inputs.sha256
touch -d '2000-01-01 00:00' w/world.txt
HV_WINE_RUN=false bash "$root/scripts/world.sh" --no-build "$dir/w" > fourth.txt 2>&1
grep -q "the English strings failed" fourth.txt || { echo "FAIL: a world with changed inputs was not built again"; cat fourth.txt; fail=1; }
[ -e w/inputs.sha256 ] && { echo "FAIL: the stale digest outlived a build that failed"; fail=1; }
exit $fail
