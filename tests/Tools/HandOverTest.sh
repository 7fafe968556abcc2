#!/usr/bin/env bash
# scripts/hand-over.sh, the run command's hand-over of the client's response file: the file goes
# as soon as the client has read it (its sign appears), when the client ends without reading it,
# and when its starter is killed with SIGKILL before or after starting the client; every wait
# bounded. Stand-ins: the "client" is a sleep that makes the sign when told, the starter a shell.
#   HandOverTest.sh REPO
set -u
repo=$1
helper=$repo/scripts/hand-over.sh
dir=$(mktemp -d)
fail=0
pids=()
cleanup_pids() { for p in "${pids[@]}"; do kill -9 "$p" 2> /dev/null; done; pids=(); }
trap 'cleanup_pids; rm -rf "$dir"' EXIT

# Waits up to 10 s for the file to go; 0 when it went.
gone_within() {
    for _ in $(seq 200); do [ -e "$1" ] || return 0; sleep 0.05; done
    return 1
}
check() { # name, condition result
    if [ "$2" != 0 ]; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi
}
# A starter as the run command is one: writes the file, starts the helper on its own, starts the
# client, writes its id, then waits for it. Prints the client's id.
starter() { # case folder
    local c=$1
    bash -c '
        c=$1 helper=$2
        printf secret > "$c/road.args"
        setsid -f bash "$helper" "$c/road.args" "$c/sign" "$c/client.pid" "$$" < /dev/null > /dev/null 2>&1
        [ -e "$c/hold" ] && sleep 10
        sleep 30 & client=$!
        echo "$client" > "$c/client.pid"
        echo "$client" > "$c/client.id"
        wait "$client"
    ' _ "$c" "$helper" < /dev/null > /dev/null 2>&1 &
    echo $!
}
wait_for() { for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }

# 1. The sign appears while the client runs: the file goes at once, the client still running.
c=$dir/read; mkdir "$c"
s=$(starter "$c"); pids+=("$s")
wait_for "$c/client.id"; client=$(cat "$c/client.id"); pids+=("$client")
sleep 0.3
[ -e "$c/road.args" ]; check "the file stays until the client has read it" $?
: > "$c/sign"
gone_within "$c/road.args"; check "the file goes once the client has read it" $?
kill -0 "$client" 2> /dev/null; check "the client still runs" $?
cleanup_pids

# 2. The starter is killed with SIGKILL after starting the client: the file goes when the client
# has read it, then, all the same.
c=$dir/killed; mkdir "$c"
s=$(starter "$c"); pids+=("$s")
wait_for "$c/client.id"; client=$(cat "$c/client.id"); pids+=("$client")
kill -9 "$s"
sleep 0.3
[ -e "$c/road.args" ]; check "a killed starter's client still gets its file" $?
: > "$c/sign"
gone_within "$c/road.args"; check "the file goes once read after the starter was killed" $?
cleanup_pids

# 3. The client ends without ever reading it (no sign): the file goes with it.
c=$dir/ended; mkdir "$c"
s=$(starter "$c"); pids+=("$s")
wait_for "$c/client.id"; client=$(cat "$c/client.id")
kill -9 "$s" "$client"
gone_within "$c/road.args"; check "the file goes when the client ends" $?
cleanup_pids

# 4. The starter is killed with SIGKILL before it started any client: the file goes.
c=$dir/early; mkdir "$c"; : > "$c/hold"
s=$(starter "$c"); pids+=("$s")
for _ in $(seq 200); do [ -e "$c/road.args" ] && break; sleep 0.05; done
sleep 0.3
kill -9 "$s"
gone_within "$c/road.args"; check "the file goes when its starter is killed before the client starts" $?
cleanup_pids

# Command-line habits.
bash "$helper" --help > /dev/null; check "--help exits 0" $?
bash "$helper" a b 2> /dev/null; [ $? = 1 ]; check "a usage error exits 1" $?
bash "$helper" a b c notapid 2> /dev/null; [ $? = 1 ]; check "a starter that is no process id exits 1" $?

exit $fail
