#!/usr/bin/env bash
# A recorded road replayed to the same pictures, every wait bounded. The road of ClientRoad
# (the local world, HvLocalServers, a fresh run folder with no Hv.dat registered as the
# installation, HV_RUN_UNTIL=world) is run three times, each with servers of its own:
#   record   with HV_RECORD and the login in a response file, while HvSendInput (a user's hand
#            through the system's input queue) moves the pointer over the window from the login
#            screen's picture to the character selection's and, once the in-game view shows,
#            holds the walk key (W) until the game server got the character's move and a second
#            more, so that the recording holds real pointer and key input and the character
#            walks away from its spawn;
#   replay1, replay2   with HV_PLAYBACK of that recording and no login (the recording has it),
#            each into a screenshot folder of its own; replay2 with the workers slowed on
#            purpose (HV_WORKER_DELAY: every file task and every run of the poll procedures, the
#            frames among them, waits first), so that its file reads, transfers and frames
#            come at other moments than the recording's.
# Then: 2-login.bmp, 3-characters.bmp, 4-loading.bmp and 5-world.bmp are byte for byte the same
# in all three (1-update.bmp shows the live transfer's rate and is not compared); each replay's
# replay.txt says no frame differs and counts as many frames as "evt info" finds in the
# recording; the recording holds pointer moves and key presses and its game server got the
# character's walk (message 67); the replays' servers saw no account connection. Last, a copy
# of the recording with one byte of its build hash changed is refused: the "another build" line
# on standard error, exit without a window, no picture.
#   ClientReplayTest.sh HV.EXE HVLOCALSERVERS.EXE EVT.EXE HVSENDINPUT.EXE
set -uo pipefail
hv=$1 servers_exe=$2 evt=$3 send_input=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
source "$root/tests/support/HvRoad.sh"
start=$SECONDS
left() { echo $((840 - (SECONDS - start))); } # seconds left of the test's budget

hv_road_world
ln -s "$build/world" world
: > started
hv_road_begin

# road NAME record|replay RECORDING [WORKER_DELAY]: one run of the road in folder NAME; 0 when
# the client ended by itself with exit code 0.
road() {
    local name=$1 mode=$2 recording=$3 delay=${4:-} ok=0
    hv_road_install "$name" || return 1
    local file_server auth_server portal
    hv_road_servers "$name" "$(left)" || return 1
    local aids=(HV_FILE_SERVERS="$file_server" HV_SCREENSHOTS="$(win "$dir/$name/screens")" HV_RUN_UNTIL=world
        HV_AUTO_PLAY=1 HV_LOG_FILE="$(win "$dir/$name/run/client-log.txt")")
    [ -n "$delay" ] && aids+=(HV_WORKER_DELAY="$delay")
    if [ "$mode" = record ]; then
        hv_road_args "$name/run/road.args"
        (cd "$name" && env "${aids[@]}" HV_RECORD="$(win "$recording")" \
            "$wine" run/Hv.exe -authsrv "$auth_server" "@road.args" -windowed > client.log 2>&1) &
        client=$!
        "$wine" "$send_input" "$(win "$dir/$name/run/client-log.txt")" "$(win "$dir/$name/servers.log")" \
            "$(($(left) - 30))" > "$name/input.log" 2>&1 &
        hand=$!
    else
        (cd "$name" && env "${aids[@]}" HV_PLAYBACK="$(win "$recording")" \
            "$wine" run/Hv.exe -authsrv "$auth_server" -windowed > client.log 2>&1) &
        client=$!
    fi
    local budget=$(($(left) - 20))
    for _ in $(seq $((budget * 10))); do kill -0 $client 2> /dev/null || break; sleep 0.1; done
    hv_road_client_end "$name: the client did not end by itself within $budget s" "$name: " || ok=1
    if [ -n "$hand" ]; then
        # The hand ends by itself within its time; a client that ended first leaves it waiting.
        if hv_road_end $hand 50; then cat "$name/input.log"; grep -a "Stage: the world" "$name/run/client-log.txt"; else echo "FAIL: $name: HvSendInput did not give its input:"; cat "$name/input.log"; ok=1; fi
        hand=""
    fi
    rm -f "$name/run/road.args"
    hv_road_stop_servers "$name" || ok=1
    if [ $ok != 0 ]; then
        echo "--- $name/client.log"; tail -30 "$name/client.log"
        echo "--- $name/run/client-log.txt"; tail -30 "$name/run/client-log.txt" 2> /dev/null
    fi
    return $ok
}

recording=$dir/road.rec
road record record "$recording" || fail=1
[ -s "$recording" ] || { echo "FAIL: no recording was written"; exit 1; }
"$wine" "$evt" info "$(win "$recording")" > info.txt 2>&1 || { echo "FAIL: evt info"; cat info.txt; fail=1; }
frames=$(tr -d '\r' < info.txt | sed -n 's/^frames: *\([0-9]*\).*/\1/p' | head -1)
[ -n "$frames" ] || { echo "FAIL: evt info names no frame count:"; cat info.txt; fail=1; }
grep -qi password info.txt && { echo "FAIL: evt info names a password"; fail=1; }
# Real input in the recording: pointer moves (31), key downs and ups (25, 26); and the walk it
# made reached the game server as the character's move (message 67).
for type in 31 25 26; do
    tr -d '\r' < info.txt | grep -q "^  $type: [1-9]" ||
        { echo "FAIL: the recording holds no input records of type $type:"; cat info.txt; fail=1; }
done
grep -q "game: client message 67 " record/servers.log ||
    { echo "FAIL: the recorded run's character did not walk (no move message 67):"; grep "game:" record/servers.log; fail=1; }

for name in replay1 replay2; do
    delay=""
    [ $name = replay2 ] && delay=15
    road $name replay "$recording" $delay || fail=1
    if [ -n "$delay" ]; then
        grep -aq "HV_WORKER_DELAY: the workers wait $delay ms" $name/run/client-log.txt ||
            { echo "FAIL: $name: the workers were not slowed"; fail=1; }
    fi
    if [ -f $name/screens/replay.txt ]; then
        summary=$(tr -d '\r' < $name/screens/replay.txt)
        # A here-string, not a pipe: grep -q leaves at its first match, and under pipefail the
        # echo writing the next line into the closed pipe would fail the check.
        grep -q "^frames that differ: 0$" <<< "$summary" || { echo "FAIL: $name: frames differ:"; echo "$summary"; fail=1; }
        grep -q "^frames replayed: $frames$" <<< "$summary" ||
            { echo "FAIL: $name: replayed frames differ from the recording's $frames:"; echo "$summary"; fail=1; }
    else
        echo "FAIL: $name: no replay.txt"
        fail=1
    fi
    grep -q "stopping: .* 0 account connections" $name/servers.log ||
        { echo "FAIL: $name: the replay's servers saw an account connection:"; grep -i "connection" $name/servers.log | head; fail=1; }
done

# The stage pictures are the same in the recorded run and both replays.
for shot in 2-login 3-characters 4-loading 5-world; do
    sums=()
    for name in record replay1 replay2; do
        if [ -f $name/screens/$shot.bmp ]; then
            sums+=("$(sha256sum < $name/screens/$shot.bmp | cut -c1-16)")
        else
            sums+=(none)
        fi
    done
    if [ "${sums[0]}" = none ] || [ "${sums[0]}" != "${sums[1]}" ] || [ "${sums[0]}" != "${sums[2]}" ]; then
        echo "FAIL: $shot.bmp differs (record ${sums[0]}, replay1 ${sums[1]}, replay2 ${sums[2]})"
        fail=1
    fi
done

# Another build's recording: one byte of the identity's build hash changed.
python3 - "$recording" refused.rec << 'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
code = (0x7E524931).to_bytes(4, "little")
at = data.find(code, 8)
if at < 0:
    sys.exit("no run identity")
data[at + 12 + 4] ^= 0x01  # after the posted header (code, word, size) and the version
open(sys.argv[2], "wb").write(data)
EOF
[ -s refused.rec ] || { echo "FAIL: the changed recording could not be made"; fail=1; }
mkdir -p refused/screens
HV_SCREENSHOTS="$(win "$dir/refused/screens")" HV_PLAYBACK="$(win "$dir/refused.rec")" timeout 60 "$wine" "$hv" -windowed \
    > refused/out.txt 2> refused/err.txt
[ $? != 124 ] || { echo "FAIL: the refused replay did not end within 60 s"; fail=1; }
grep -q "was made by another build of the client" refused/err.txt ||
    { echo "FAIL: no \"another build\" line on standard error:"; cat refused/err.txt; fail=1; }
[ -z "$(ls refused/screens)" ] || { echo "FAIL: the refused replay left pictures:"; ls refused/screens; fail=1; }

hv_road_crashes . || fail=1
echo "replay test: $((SECONDS - start)) s"
exit $fail
