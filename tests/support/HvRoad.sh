# shellcheck shell=bash
# The set-up the client's road tests share; source it after HvToolTest.sh (it works in that
# script's scratch folder $dir), with $root, $hv and $servers_exe set. It gives win (a path as
# Windows programs see it), $build, and the process ids $servers, $client, $hand and $watcher
# (empty while none runs), which the end of the script stops; and these steps:
#   hv_road_world            the build's world (built by the setup test ClientRoadWorld), here
#                            only checked up to date; ends the script when it is not
#   hv_road_begin            remembers the installation's registered path and, at the script's
#                            end, stops what still runs, puts that path back and removes $dir;
#                            with HV_ROAD_KEEP=FOLDER it copies the files named in hv_road_keep
#                            and run/client-log.txt there first
#   hv_road_install FOLDER   a fresh run folder FOLDER/run (FOLDER empty: $dir itself) with a
#                            copy of the client and no Hv.dat, registered as the installation,
#                            and FOLDER/screens
#   hv_road_servers FOLDER LIMIT   HvLocalServers with the local world, account and game server,
#                            ready file, log and stop file in FOLDER, ending after LIMIT seconds
#                            (with $hv_road_kept set, the account kept in that file, as the run
#                            command keeps it); sets $servers, $file_server, $auth_server and $portal
#   hv_road_args FILE        the login as the run command gives it (the local account's first
#                            character and the portal) in a response file
#   hv_road_hand_over        takes run/road.args away as soon as the client has read it, as the
#                            run command does (once hv_road_client has written run/client.pid);
#                            hv_road_args_watch, called while the script waits for the client,
#                            and hv_road_args_verdict after fail the test when it is still there
#                            at the login screen
#   hv_road_end PID TENTHS   leaves PID that many tenths of a second to end by itself, then ends
#                            it; its exit status
#   hv_road_client_end TEXT [LABEL]   the client's end: FAIL with TEXT when it still runs, or
#                            (LABEL first) unless it ended with exit code 0; 1 when it failed
#   hv_road_stop_servers FOLDER   stops HvLocalServers by its stop file; 1 when it stayed
#   hv_road_crashes FOLDER   no crash report in FOLDER or the build's home since the file
#                            "started", and no assertion named in client.log; 1 otherwise
#   hv_road_setup LIMIT      all of these for a run in $dir: the world, the file "started", the
#                            installation, servers ending after LIMIT seconds, run/road.args
#                            handed over; ends the script when one fails
#   hv_road_client VAR=VALUE... [-- OPTION...]   the client started in the background as the run
#                            command starts it (HV_FILE_SERVERS, HV_SCREENSHOTS, HV_AUTO_PLAY=1,
#                            HV_LOG_FILE, -authsrv, the response file, -windowed), with these
#                            variables and options more; its output in client.log, its id in
#                            $client and run/client.pid
#   hv_road_close TEXT HAND-TEXT   after the wait for the client: hv_road_args_verdict, then
#                            hv_road_client_end TEXT, then the hand ($hand, if one runs) left 5 s
#                            to end (FAIL with HAND-TEXT unless it ended with 0) and its
#                            input.log shown; sets fail=1 on a failure
#   hv_road_verdict NAME     ends the script: hv_road_crashes run, on a failure the ends of the
#                            servers' and the client's logs, "NAME: SECONDS s" (since $start),
#                            exit $fail
# A FOLDER's steps name it at the start of their FAIL lines.
win() { printf 'Z:%s' "$1" | tr / '\\'; }
build=${HV_BUILD_DIR:-$root/build}
hv_road_key='HKCU\Software\Torvelin\Halvorheim'
hv_road_keep=() hv_road_kept=""
servers="" client="" hand="" watcher="" args_left=0

hv_road_world() {
    bash "$root/scripts/world.sh" --no-build "$build/world" > world.txt 2>&1 || { echo "FAIL: world.sh"; cat world.txt; exit 1; }
}

hv_road_finish() {
    [ -n "$client" ] && kill "$client" 2> /dev/null
    [ -n "$hand" ] && kill "$hand" 2> /dev/null
    [ -n "$watcher" ] && kill "$watcher" 2> /dev/null
    [ -n "$servers" ] && kill "$servers" 2> /dev/null
    if [ -n "$hv_road_previous" ]; then
        "$wine" reg add "$hv_road_key" /v Path /t REG_SZ /d "$hv_road_previous" /f > /dev/null 2>&1
    else
        "$wine" reg delete "$hv_road_key" /v Path /f > /dev/null 2>&1
    fi
    # HV_ROAD_KEEP=FOLDER keeps the pictures and the logs for a look afterwards.
    if [ ${#hv_road_keep[@]} -gt 0 ] && [ -n "${HV_ROAD_KEEP:-}" ] && mkdir -p "$HV_ROAD_KEEP"; then
        cp -r "${hv_road_keep[@]}" "$HV_ROAD_KEEP"/ 2> /dev/null
        cp run/client-log.txt "$HV_ROAD_KEEP"/ 2> /dev/null
    fi
    cd / && rm -rf "$dir"
}

hv_road_begin() {
    hv_road_previous=$("$wine" reg query "$hv_road_key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_SZ *//p' || true)
    trap hv_road_finish EXIT
}

hv_road_install() { # hv_road_install FOLDER
    local at=${1:+$1/} label=${1:+$1: }
    mkdir -p "${at}run" "${at}screens"
    cp "$hv" "${at}run/Hv.exe"
    "$wine" reg add "$hv_road_key" /v Path /t REG_SZ /d "$(win "$dir/${at}run/Hv.exe")" /f > /dev/null 2>&1 ||
        { echo "FAIL: ${label}the installation could not be registered"; return 1; }
}

hv_road_servers() { # hv_road_servers FOLDER LIMIT
    local at=${1:+$1/} label=${1:+$1: } limit=$2
    "$wine" "$servers_exe" --world "$(win "$build/world")" --motd "$(win "$build/world/motd.ini")" \
        --ready "$(win "$dir/${at}ready.txt")" --account "$(win "$build/world/account.txt")" \
        --game "$(win "$root/tests/world/Game.txt")" --stop "$(win "$dir/${at}stop")" --pace 1 --limit "$limit" \
        ${hv_road_kept:+--keep "$(win "$hv_road_kept")"} > "${at}servers.log" 2>&1 &
    servers=$!
    for _ in $(seq 300); do [ -s "${at}ready.txt" ] && break; kill -0 $servers 2> /dev/null || break; sleep 0.1; done
    [ -s "${at}ready.txt" ] || { echo "FAIL: ${label}the local servers were not ready within 30 s"; cat "${at}servers.log"; return 1; }
    file_server=$(sed -n 's/^file=//p' "${at}ready.txt" | tr -d '\r')
    auth_server=$(sed -n 's/^auth=//p' "${at}ready.txt" | tr -d '\r')
    portal=$(sed -n 's/^portal=//p' "${at}ready.txt" | tr -d '\r')
}

hv_road_args() { # hv_road_args FILE
    awk -v portal="$portal" '
        $1 == "email" { email = $2 } $1 == "password" { password = $2 }
        $1 == "character" && character == "" { character = $2 }
        END { printf "-email %s\n-password %s\n-character %s\n-portal %s\n", email, password, character, portal }
    ' "$root/tests/world/Account.txt" |
        python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + sys.stdin.read().encode("utf-16-le"))' > "$1"
}

hv_road_hand_over() {
    setsid -f bash "$root/scripts/hand-over.sh" "$dir/run/road.args" "$dir/run/client-log.txt" "$dir/run/client.pid" "$$" \
        < /dev/null > /dev/null 2>&1
}

hv_road_args_watch() {
    # The client has read its command line (its log file is there) well before its login screen.
    [ -e screens/2-login.bmp ] && [ -e run/road.args ] && [ -e run/client-log.txt ] && args_left=1
    return 0
}

hv_road_args_verdict() {
    [ "$args_left" = 1 ] && { echo "FAIL: the response file with the password was still there at the login screen"; return 1; }
    return 0
}

hv_road_end() { # hv_road_end PID TENTHS
    for _ in $(seq "$2"); do kill -0 "$1" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$1" 2> /dev/null && kill "$1"
    wait "$1"
}

hv_road_client_end() { # hv_road_client_end TEXT [LABEL]
    local code=0
    if kill -0 "$client" 2> /dev/null; then
        echo "FAIL: $1"
        kill "$client"
        wait "$client" 2> /dev/null
        code=1
    else
        wait "$client"
        code=$?
        [ $code = 0 ] || { echo "FAIL: ${2:-}the client ended with exit code $code"; code=1; }
    fi
    client=""
    return $code
}

hv_road_stop_servers() { # hv_road_stop_servers FOLDER
    local at=${1:+$1/} label=${1:+$1: } code=0
    : > "${at}stop"
    for _ in $(seq 100); do kill -0 $servers 2> /dev/null || break; sleep 0.1; done
    if kill -0 $servers 2> /dev/null; then
        echo "FAIL: ${label}HvLocalServers was still there 10 s after the stop file"
        kill $servers
        code=1
    fi
    wait $servers 2> /dev/null
    servers=""
    return $code
}

hv_road_crashes() { # hv_road_crashes FOLDER
    local f code=0
    for f in $(find "$1" "$build/home" \( -name Torvelin.log -o -name Crash.dmp \) -newer started 2> /dev/null); do
        echo "FAIL: a crash report was written ($f):"
        head -40 "$f"
        code=1
    done
    [ -f client.log ] && grep -qi "assert" client.log &&
        { echo "FAIL: the client's output names an assertion"; grep -i assert client.log | head; code=1; }
    return $code
}

hv_road_setup() { # hv_road_setup LIMIT
    hv_road_world
    : > started
    hv_road_begin
    hv_road_install "" || exit 1
    hv_road_servers "" "$1" || exit 1
    hv_road_args run/road.args
    hv_road_hand_over
}

hv_road_client() { # hv_road_client VAR=VALUE... [-- OPTION...]
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    env HV_FILE_SERVERS="$file_server" HV_SCREENSHOTS="$(win "$dir/screens")" HV_AUTO_PLAY=1 "${vars[@]}" \
        HV_LOG_FILE="$(win "$dir/run/client-log.txt")" "$wine" run/Hv.exe -authsrv "$auth_server" "@road.args" -windowed "$@" \
        > client.log 2>&1 &
    client=$!
    echo "$client" > run/client.pid
}

hv_road_close() { # hv_road_close TEXT HAND-TEXT
    hv_road_args_verdict || fail=1
    hv_road_client_end "$1" || fail=1
    if [ -n "$hand" ]; then
        # The hand ends by itself within its time; a client that ended first leaves it waiting.
        hv_road_end "$hand" 50 || { echo "FAIL: $2"; fail=1; }
        cat input.log
        hand=""
    fi
}

hv_road_verdict() { # hv_road_verdict NAME
    hv_road_crashes run || fail=1
    if [ "$fail" != 0 ]; then
        echo "--- servers.log"; tail -40 servers.log
        echo "--- client log"; tail -40 run/client-log.txt
    fi
    echo "$1: $((SECONDS - start)) s"
    exit "$fail"
}
