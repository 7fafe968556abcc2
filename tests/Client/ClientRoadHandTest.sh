#!/usr/bin/env bash
# The run command's road as a person's hand plays it, each outcome checked as the person would
# check it: the local world (built by the setup test ClientRoadWorld), HvLocalServers, and the
# client copied into a fresh run folder with no Hv.dat, registered as the installation (the
# earlier value is put back) and started as the run command starts it, without HV_RUN_UNTIL.
#  - In the world (after HvSendInput's walk with W), a click on the grass: the game server gets
#    the walk to that point (client message 68).
#  - F12, then the prompt's "Character selection": the game server sees the client leave the game
#    ("game connection 1 ended"), and "Play" on the selection brings the character into the
#    world again.
#  - F12, then "Yes": the client ends by itself with exit code 0.
# The prompt's buttons and the selection's "Play" are clicked where the default window (1024 x
# 768) shows them; the ground is clicked right of the character, where no walker paces.
# HV_ROAD_KEEP=FOLDER copies the logs there at the end.
#   ClientRoadHandTest.sh HV.EXE HVLOCALSERVERS.EXE HVSENDINPUT.EXE
set -uo pipefail
hv=$1 servers_exe=$2 send_input=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
start=$SECONDS
win() { printf 'Z:%s' "$1" | tr / '\\'; }
left() { echo $((300 - (SECONDS - start))); } # seconds left of the test's budget

# Thousandths of the client area: the grass right of the character, the prompt's buttons, "Play".
ground=click:850,880 yes=click:378,556 selection=click:500,556 play=click:914,962
steps=("$ground" server:"client message 68" dwell:1000
       F12 dwell:1500 "$selection" server:"game connection 1 ended" dwell:3000
       "$play" server:"world entered" dwell:5000
       F12 dwell:1500 "$yes" gone)
build=${HV_BUILD_DIR:-$root/build}
bash "$root/scripts/world.sh" --no-build "$build/world" > world.txt 2>&1 || { echo "FAIL: world.sh"; cat world.txt; exit 1; }
mkdir -p run screens
: > started
cp "$hv" run/Hv.exe

key='HKCU\Software\Torvelin\Halvorheim'
previous=$("$wine" reg query "$key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_SZ *//p' || true)
"$wine" reg add "$key" /v Path /t REG_SZ /d "$(win "$dir/run/Hv.exe")" /f > /dev/null 2>&1 ||
    { echo "FAIL: the installation could not be registered"; exit 1; }
servers=""
client=""
hand=""
finish() {
    [ -n "$client" ] && kill "$client" 2> /dev/null
    [ -n "$hand" ] && kill "$hand" 2> /dev/null
    [ -n "$servers" ] && kill "$servers" 2> /dev/null
    if [ -n "$previous" ]; then
        "$wine" reg add "$key" /v Path /t REG_SZ /d "$previous" /f > /dev/null 2>&1
    else
        "$wine" reg delete "$key" /v Path /f > /dev/null 2>&1
    fi
    if [ -n "${HV_ROAD_KEEP:-}" ] && mkdir -p "$HV_ROAD_KEEP"; then
        cp -r screens client.log servers.log input.log "$HV_ROAD_KEEP"/ 2> /dev/null
        cp run/client-log.txt "$HV_ROAD_KEEP"/ 2> /dev/null
    fi
    cd / && rm -rf "$dir"
}
trap finish EXIT

"$wine" "$servers_exe" --world "$(win "$build/world")" --motd "$(win "$build/world/motd.ini")" --ready "$(win "$dir/ready.txt")" \
    --account "$(win "$build/world/account.txt")" --game "$(win "$root/tests/world/Game.txt")" \
    --stop "$(win "$dir/stop")" --pace 1 --limit "$(left)" > servers.log 2>&1 &
servers=$!
for _ in $(seq 300); do [ -s ready.txt ] && break; kill -0 $servers 2> /dev/null || break; sleep 0.1; done
[ -s ready.txt ] || { echo "FAIL: the local servers were not ready within 30 s"; cat servers.log; exit 1; }
file_server=$(sed -n 's/^file=//p' ready.txt | tr -d '\r')
auth_server=$(sed -n 's/^auth=//p' ready.txt | tr -d '\r')
portal=$(sed -n 's/^portal=//p' ready.txt | tr -d '\r')

awk -v portal="$portal" '
    $1 == "email" { email = $2 } $1 == "password" { password = $2 }
    $1 == "character" && character == "" { character = $2 }
    END { printf "-email %s\n-password %s\n-character %s\n-portal %s\n", email, password, character, portal }
' "$root/tests/world/Account.txt" | python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + sys.stdin.read().encode("utf-16-le"))' > run/road.args
HV_FILE_SERVERS=$file_server HV_SCREENSHOTS=$(win "$dir/screens") HV_AUTO_PLAY=1 HV_UNATTENDED=1 \
    HV_LOG_FILE=$(win "$dir/run/client-log.txt") "$wine" run/Hv.exe -authsrv "$auth_server" "@road.args" -windowed > client.log 2>&1 &
client=$!
"$wine" "$send_input" "$(win "$dir/run/client-log.txt")" "$(win "$dir/servers.log")" "$(($(left) - 40))" "${steps[@]}" \
    > input.log 2>&1 &
hand=$!
budget=$(($(left) - 25))
for _ in $(seq $((budget * 10))); do kill -0 $client 2> /dev/null || break; sleep 0.1; done
fail=0
if kill -0 $client 2> /dev/null; then
    echo "FAIL: the client did not end within $budget s after \"Yes\""
    kill $client
    wait $client 2> /dev/null
    fail=1
else
    wait $client
    code=$?
    [ $code = 0 ] || { echo "FAIL: the client ended with exit code $code"; fail=1; }
fi
client=""
for _ in $(seq 50); do kill -0 $hand 2> /dev/null || break; sleep 0.1; done
kill -0 $hand 2> /dev/null && kill $hand
wait $hand || { echo "FAIL: HvSendInput did not give its input:"; fail=1; }
hand=""
cat input.log

: > stop
for _ in $(seq 100); do kill -0 $servers 2> /dev/null || break; sleep 0.1; done
if kill -0 $servers 2> /dev/null; then
    echo "FAIL: HvLocalServers was still there 10 s after the stop file"
    kill $servers
    fail=1
fi
wait $servers 2> /dev/null
servers=""
rm -f run/road.args

# What the hand brought about, step by step (HvSendInput waits for each outcome in turn).
grep -q "step $ground" input.log && grep -q "step server:client message 68" input.log ||
    { echo "FAIL: the click on the ground walked nobody (no walk to a point reached the game server)"; fail=1; }
grep -q "step server:game connection 1 ended" input.log ||
    { echo "FAIL: \"Character selection\" did not leave the world"; fail=1; }
grep -q "step server:world entered" input.log ||
    { echo "FAIL: \"Play\" on the selection after \"Character selection\" did not enter the world again"; fail=1; }
grep -q "step gone" input.log || { echo "FAIL: \"Yes\" did not end the client"; fail=1; }
for f in $(find run "$build/home" \( -name Torvelin.log -o -name Crash.dmp \) -newer started 2> /dev/null); do
    echo "FAIL: a crash report was written ($f):"
    head -40 "$f"
    fail=1
done
grep -qi "assert" client.log && { echo "FAIL: the client's output names an assertion"; grep -i assert client.log | head; fail=1; }
if [ $fail != 0 ]; then
    echo "--- servers.log"; tail -40 servers.log
    echo "--- client log"; tail -40 run/client-log.txt
fi
echo "road hand test: $((SECONDS - start)) s"
exit $fail
