#!/usr/bin/env bash
# Takes a client's response file (its start options, the account's password among them) away as
# soon as the client has read it, even when whoever started the client is killed outright:
#   hand-over.sh FILE SIGN PIDFILE STARTER
# FILE is removed once SIGN exists (the client makes its log file, HV_LOG_FILE, only after it
# has read its command line), or once the client's process has ended (its id in PIDFILE, which
# the starter writes after starting the client), or once STARTER (a process id) has ended without
# having written PIDFILE, and at the latest after 10 minutes. Started on its own, in a session of
# its own and with no terminal or pipe of the starter's (setsid, every stream redirected), so that
# a SIGKILL of the starter or of its process group leaves it to finish its job:
#   setsid -f bash scripts/hand-over.sh FILE SIGN PIDFILE $$ < /dev/null > /dev/null 2>&1
# Exits 0 once FILE is gone; 1 on a usage error.
set -u
case "${1:-}" in
--help)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
--version)
    echo "hand-over.sh 1"
    exit 0
    ;;
esac
if [ $# -ne 4 ]; then
    echo "usage: hand-over.sh FILE SIGN PIDFILE STARTER" >&2
    exit 1
fi
file=$1 sign=$2 pidfile=$3 starter=$4
case "$starter" in '' | *[!0-9]*)
    echo "hand-over.sh: STARTER must be a process id: $starter" >&2
    exit 1
    ;;
esac
alive() { [ -n "$1" ] && kill -0 "$1" 2> /dev/null; }
end=$((SECONDS + 600))
while [ "$SECONDS" -lt "$end" ] && [ ! -e "$sign" ]; do
    client=""
    [ -s "$pidfile" ] && client=$(head -n 1 "$pidfile" 2> /dev/null | tr -dc 0-9)
    if [ -n "$client" ]; then
        alive "$client" || break
    else
        alive "$starter" || break
    fi
    sleep 0.05
done
rm -f "$file"
exit 0
