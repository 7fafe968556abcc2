#!/usr/bin/env bash
# HvLocalServers: usage errors exit 1; a world whose file fails its check value exits 2 before
# listening; a good world writes both loopback addresses into the ready file, and the program
# ends with 0 once the stop file appears, or with 3 at its time limit.
set -uo pipefail
tool=$1
world=$2
source "$(dirname "$0")/../support/HvToolTest.sh"

printf 'a file\n' > a.bin
printf '[Everyone]\r\nheader=Hello\r\n' > motd.txt
printf '5 a.bin\n' > w.desc
"$wine" "$world" build w.desc out > /dev/null || { echo "FAIL: the world does not build"; exit 1; }

run 0 --help; says "usage: HvLocalServers"
run 1
run 1 --world out --motd motd.txt --ready ready.txt
run 1 --world out --motd motd.txt --ready ready.txt --stop stop --pace x
run 1 --world out --motd none.txt --ready ready.txt --stop stop; says "'none.txt'"

# Stops on the stop file with 0.
"$wine" "$tool" --world out --motd motd.txt --ready ready.txt --stop stop --limit 60 > log.txt 2>&1 &
pid=$!
for _ in $(seq 300); do [ -s ready.txt ] && break; sleep 0.1; done
grep -qE '^file=127\.0\.0\.2:[0-9]+$' ready.txt && grep -qE '^auth=127\.0\.0\.1:[0-9]+$' ready.txt ||
    { echo "FAIL: the ready file lacks the addresses"; cat ready.txt log.txt; fail=1; }
touch stop
for _ in $(seq 100); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
if kill -0 $pid 2> /dev/null; then
    echo "FAIL: the servers did not stop within 10 s of the stop file"
    kill $pid
    fail=1
else
    wait $pid
    rc=$?
    [ $rc = 0 ] || { echo "FAIL: exit code $rc after the stop file"; cat log.txt; fail=1; }
fi

# The time limit ends it with 3.
rm -f stop ready.txt
run 3 --world out --motd motd.txt --ready ready.txt --stop stop --limit 1; says "time limit"

# A damaged version file: refused before anything listens.
v=$(awk '$1=="file" {print $3}' out/world.txt)
printf 'X' >> "out/$v"
run 2 --world out --motd motd.txt --ready ready2.txt --stop stop; says "does not match its check value"
[ ! -e ready2.txt ] || { echo "FAIL: a refused world wrote a ready file"; fail=1; }
exit $fail
