#!/usr/bin/env bash
# Wine programs start through Wine's preloader. It keeps the address ranges Windows needs (the
# shared user data page at 0x7ffe0000 among them) free before the Linux side maps anything;
# without it the loader's heap lands on that page about once in 8,000 starts and the program
# ends at once with exit code 1 and no output (see HV_PACKAGES in scripts/common.sh).
# Looks at the memory map of a Wine program that waits on its input.
set -uo pipefail
wine=${HV_WINE:-$(cd "$(dirname "$0")/../../scripts" && pwd)/winerun}
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT
"$wine" cmd /c pause < "$fifo" > /dev/null 2>&1 &
pid=$!
exec 3> "$fifo" # the program's input stays open until the map has been read
seen=""
for _ in $(seq 1 600); do
    if grep -q 'ntdll\.so' "/proc/$pid/maps" 2>/dev/null; then
        grep -q 'wine64-preloader' "/proc/$pid/maps" && seen=yes
        seen=${seen:-no}
        break
    fi
    sleep 0.1
done
exec 3>&- # end of input: the program's pause returns
wait "$pid"
case $seen in
yes) exit 0 ;;
no) echo "FAIL: Wine programs start without the preloader (install the package wine64-preloader)"; exit 1 ;;
*) echo "FAIL: no Wine program to look at came up within 60 s"; exit 1 ;;
esac
