#!/usr/bin/env bash
# The run command's road under Xvfb, every wait bounded: the local world (scripts/world.sh with
# the built tools, into build/world as the run command has it), HvLocalServers, and the client copied into
# a fresh run folder with no Hv.dat and registered as the installation (the earlier value is put
# back), started with HV_FILE_SERVERS, HV_SCREENSHOTS, HV_RUN_UNTIL=login, -authsrv and
# -windowed. It must end by itself with exit code 0 having fetched every family of the world
# into its new Hv.dat (arc list), with 1-update.bmp (the 512 x 360 update splash) and
# 2-login.bmp taken with the account server's announcements on show; afterwards no HvLocalServers
# is left, the servers saw no request for a file the world lacks, and no crash report was written.
#   ClientRoadTest.sh HV.EXE HVLOCALSERVERS.EXE ARC.EXE
set -uo pipefail
hv=$1 servers_exe=$2 arc=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/HvToolTest.sh"
start=$SECONDS
win() { printf 'Z:%s' "$1" | tr / '\\'; }
left() { echo $((170 - (SECONDS - start))); } # seconds left of the test's budget

# The build's world (built by the setup test ClientRoadWorld; here only checked up to date).
build=${HV_BUILD_DIR:-$root/build}
bash "$root/scripts/world.sh" --no-build "$build/world" > world.txt 2>&1 || { echo "FAIL: world.sh"; cat world.txt; exit 1; }
ln -s "$build/world" world
mkdir -p run screens
: > started
cp "$hv" run/Hv.exe

key='HKCU\Software\Torvelin\Halvorheim'
previous=$("$wine" reg query "$key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_SZ *//p' || true)
"$wine" reg add "$key" /v Path /t REG_SZ /d "$(win "$dir/run/Hv.exe")" /f > /dev/null 2>&1 ||
    { echo "FAIL: the installation could not be registered"; exit 1; }
servers=""
client=""
finish() {
    [ -n "$client" ] && kill "$client" 2> /dev/null
    [ -n "$servers" ] && kill "$servers" 2> /dev/null
    if [ -n "$previous" ]; then
        "$wine" reg add "$key" /v Path /t REG_SZ /d "$previous" /f > /dev/null 2>&1
    else
        "$wine" reg delete "$key" /v Path /f > /dev/null 2>&1
    fi
    cd / && rm -rf "$dir"
}
trap finish EXIT

"$wine" "$servers_exe" --world "$(win "$build/world")" --motd "$(win "$build/world/motd.ini")" --ready "$(win "$dir/ready.txt")" \
    --stop "$(win "$dir/stop")" --pace 1 --limit 170 > servers.log 2>&1 &
servers=$!
for _ in $(seq 300); do [ -s ready.txt ] && break; kill -0 $servers 2> /dev/null || break; sleep 0.1; done
[ -s ready.txt ] || { echo "FAIL: the local servers were not ready within 30 s"; cat servers.log; exit 1; }
file_server=$(sed -n 's/^file=//p' ready.txt | tr -d '\r')
auth_server=$(sed -n 's/^auth=//p' ready.txt | tr -d '\r')

HV_FILE_SERVERS=$file_server HV_SCREENSHOTS=$(win "$dir/screens") HV_RUN_UNTIL=login \
    "$wine" run/Hv.exe -authsrv "$auth_server" -windowed > client.log 2>&1 &
client=$!
budget=$(($(left) - 15))
for _ in $(seq $((budget * 10))); do kill -0 $client 2> /dev/null || break; sleep 0.1; done
if kill -0 $client 2> /dev/null; then
    echo "FAIL: the client did not end by itself within $budget s"
    kill $client
    wait $client 2> /dev/null
    fail=1
else
    wait $client
    code=$?
    [ $code = 0 ] || { echo "FAIL: the client ended with exit code $code"; fail=1; }
fi
client=""

: > stop
for _ in $(seq 100); do kill -0 $servers 2> /dev/null || break; sleep 0.1; done
if kill -0 $servers 2> /dev/null; then
    echo "FAIL: HvLocalServers was still there 10 s after the stop file"
    kill $servers
    fail=1
fi
wait $servers 2> /dev/null
servers=""

# Every family of the world is in the new archive.
"$wine" "$arc" list "$(win "$dir/run/Hv.dat")" > list.txt 2>&1 || { echo "FAIL: arc list of the new Hv.dat"; cat list.txt; fail=1; }
missing=0
for family in $(awk '$1 == "file" || $1 == "root" {print $2}' world/world.txt); do
    grep -q "^$family " list.txt || { missing=$((missing + 1)); [ $missing -le 5 ] && echo "FAIL: Hv.dat lacks family $family"; }
done
[ $missing = 0 ] || { echo "FAIL: $missing families of the world are not in Hv.dat"; fail=1; }
grep -q "^376457 " list.txt || { echo "FAIL: Hv.dat lacks the portal library"; fail=1; }

# The stage screenshots.
bmp_size() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(26); print('%dx%d' % (struct.unpack('<i',d[18:22])[0], abs(struct.unpack('<i',d[22:26])[0])) if d[:2]==b'BM' else 'no bitmap')" "$1"; }
if [ -f screens/1-update.bmp ]; then
    [ "$(bmp_size screens/1-update.bmp)" = 512x360 ] || { echo "FAIL: 1-update.bmp is $(bmp_size screens/1-update.bmp), not 512x360"; fail=1; }
else
    echo "FAIL: no 1-update.bmp"
    fail=1
fi
[ -f screens/2-login.bmp ] && [ "$(bmp_size screens/2-login.bmp)" != "no bitmap" ] || { echo "FAIL: no 2-login.bmp"; fail=1; }

# The account server's announcements left (they go only once the client has answered the
# server's opening).
grep -q "announcements sent on account connection" servers.log ||
    { echo "FAIL: the account server never sent its announcements (the client did not answer its opening)"; fail=1; }

# The login screen was taken with the world's announcements on show (every entry of its file
# applies to everybody).
entries=$(grep -c '^\[' world/motd.ini)
grep -q "Stage: the login screen shows [0-9]* announcements, $entries from the account server" client.log ||
    { echo "FAIL: the login screen was not taken with the world's $entries announcements:"; grep "Stage" client.log; fail=1; }

# No server is left, nothing outside the world was asked for, no assertion ended anything.
grep -q "which the world lacks" servers.log && { echo "FAIL: the client asked for files the world lacks:"; grep "which the world lacks" servers.log | head; fail=1; }
for f in $(find run "${HV_BUILD_DIR:-$root/build}/home" \( -name Torvelin.log -o -name Crash.dmp \) -newer started 2> /dev/null); do
    echo "FAIL: a crash report was written ($f):"
    head -40 "$f"
    fail=1
done
grep -qi "assert" client.log && { echo "FAIL: the client's output names an assertion"; grep -i assert client.log | head; fail=1; }
if [ $fail != 0 ]; then
    echo "--- servers.log"; cat servers.log
    echo "--- client.log"; tail -20 client.log
fi
echo "road test: $((SECONDS - start)) s"
exit $fail
