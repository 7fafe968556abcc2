#!/usr/bin/env bash
# HvLocalServers: usage errors exit 1; a world whose file fails its check value exits 2 before
# listening; a good world writes both loopback addresses into the ready file and listens there
# only, and the program ends with 0 once the stop file appears, or with 3 at its time limit.
# With a stored account the ready file names the portal too; a stored account that fails its
# checks (9,999 iterations, a short salt, a damaged line) exits 2 before anything listens, naming
# the file and the line; a kept account (--keep) that is damaged or another account's is refused
# with a line and set aside, never ending the servers, and --keep needs --account; so does a damaged game world, and a good one adds the game server on
# 127.0.0.3.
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
# Each server listens on its loopback address only, never on every address.
if command -v ss > /dev/null; then
    for address in $(sed -n 's/^[a-z]*=//p' ready.txt | tr -d '\r'); do
        listeners=$(ss -ltnH "( sport = :${address##*:} )" | awk '{print $4}')
        grep -qxF "$address" <<< "$listeners" || { echo "FAIL: nothing listens on $address"; fail=1; }
        grep -qE '^(0\.0\.0\.0|\*|\[::\]):' <<< "$listeners" && { echo "FAIL: port ${address##*:} listens on every address"; fail=1; }
    done
fi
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

# The time limit ends it with 3; with an account the portal is named too, and no secret is logged.
rm -f stop ready.txt
salt=00112233445566778899aabbccddeeff
key=$(printf 'ab%.0s' $(seq 32))
printf 'email a@b.test\nsalt %s\niterations 10000\nkey %s\ncharacter Ilvara 19712 0600\n' "$salt" "$key" > acct.txt
run 3 --world out --motd motd.txt --account acct.txt --ready ready.txt --stop stop --limit 1; says "time limit"
grep -qE '^portal=127\.0\.0\.1:[0-9]+$' ready.txt || { echo "FAIL: the ready file lacks the portal"; cat ready.txt; fail=1; }
grep -qF "$key" out.txt && { echo "FAIL: the servers logged the key"; fail=1; }
badacct() { # badacct TEXT WORDS
    printf '%b' "$1" > bad.txt
    run 2 --world out --motd motd.txt --account bad.txt --ready ready3.txt --stop stop; says "'bad.txt'"; says "$2"
    [ ! -e ready3.txt ] || { echo "FAIL: a refused account wrote a ready file"; rm -f ready3.txt; fail=1; }
}
badacct "email a@b.test\nsalt $salt\niterations 9999\nkey $key\n" "line 3"
badacct "email a@b.test\nsalt 0011\niterations 10000\nkey $key\n" "line 2"
badacct "email a@b.test\nsalt $salt\niterations 10000\nkey $key\ncharacter Ilvara\n" "line 5"
badacct "email a@b.test\nsalt $salt\n" "lacks"
run 1 --world out --motd motd.txt --account none.txt --ready ready3.txt --stop stop; says "'none.txt'"
# The kept account: a sound one gives the characters and the balance; a damaged one, or another
# account's, is refused with a line and set aside, and the servers run on with the stored account.
keepacct() { # keepacct TEXT WORDS...
    rm -f ready3.txt keep.txt.damaged
    printf '%b' "$1" > keep.txt
    shift
    run 3 --world out --motd motd.txt --account acct.txt --keep keep.txt --ready ready3.txt --stop stop --limit 1
    for words in "$@"; do says "$words"; done
}
keepacct "email a@b.test\nsalt $salt\niterations 10000\nkey $key\ncharacter Ilvara 19712 0600\ncharacter Ardent_Vale 244 0601\nprefs 0102\nbalance 4001\n" \
    "kept account 'keep.txt': 2 characters, 2 bytes of preferences" "account a@b.test with 2 characters"
for bad in "character Ilvara\n" "prefs 0g\n" "balance -3\n" "\x01\x02garbage"; do
    keepacct "email a@b.test\nsalt $salt\niterations 10000\nkey $key\n$bad" "the kept account 'keep.txt' is refused" \
        "account a@b.test with 1 characters"
    [ -e keep.txt.damaged ] && [ ! -e keep.txt ] || { echo "FAIL: the damaged kept account was not set aside ($bad)"; fail=1; }
done
keepacct "email c@d.test\nsalt $salt\niterations 10000\nkey $key\n" "is another account's"
rm -f keep.txt
run 3 --world out --motd motd.txt --account acct.txt --keep keep.txt --ready ready3.txt --stop stop --limit 1
says "no kept account 'keep.txt' yet"
run 1 --world out --motd motd.txt --keep keep.txt --ready ready3.txt --stop stop
# A game world: the ready file names the game server on 127.0.0.3 at the file server's port; a
# damaged game world exits 2; a game server needs the account.
rm -f ready.txt
printf 'map 244 0x4D00\nspawn -900 0 0 0\npause 0\n' > game.txt
run 3 --world out --motd motd.txt --account acct.txt --game game.txt --ready ready.txt --stop stop --limit 1
file_port=$(sed -n 's/^file=127\.0\.0\.2://p' ready.txt | tr -d '\r')
grep -q "^game=127\.0\.0\.3:$file_port" ready.txt || { echo "FAIL: the ready file lacks the game server"; cat ready.txt; fail=1; }
printf 'map 244\nspawn -900 0 0 0\n' > badgame.txt
run 2 --world out --motd motd.txt --account acct.txt --game badgame.txt --ready ready3.txt --stop stop; says "'badgame.txt'"; says "line 1"
run 1 --world out --motd motd.txt --game game.txt --ready ready3.txt --stop stop

# A damaged version file: refused before anything listens.
v=$(awk '$1=="file" {print $3}' out/world.txt)
printf 'X' >> "out/$v"
run 2 --world out --motd motd.txt --ready ready2.txt --stop stop; says "does not match its check value"
[ ! -e ready2.txt ] || { echo "FAIL: a refused world wrote a ready file"; fail=1; }
exit $fail
