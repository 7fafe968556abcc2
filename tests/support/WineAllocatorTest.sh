#!/usr/bin/env bash
# Wine programs started the ways of this tree (scripts/winerun, which CTest uses, and the run,
# test and benchmark commands through hv_wine_env in scripts/common.sh) run with the Linux
# allocator's fixed thresholds: without them the drawing thread's arena keeps the holes its
# textures and buffers leave, and a client that plays grows (see hv_wine_env). Looks at the
# environment of a Wine program that waits on its input, started each way; a program's own
# children get theirs from it (Wine builds a child's environment from its parent's).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fifo=$(mktemp -u)
home=$(mktemp -d)
mkfifo "$fifo"
trap 'rm -rf "$fifo" "$home"' EXIT

# Checks that `cmd /c pause`, started by the shell line $2 ($1 says how), runs with both thresholds.
check() {
    local how=$1 pid found="" name
    bash -c "$2 cmd /c pause" < "$fifo" > /dev/null 2>&1 &
    pid=$!
    exec 3> "$fifo" # the program's input stays open until its environment has been read
    for _ in $(seq 1 600); do
        # The shell's process becomes the Wine program when it has loaded Wine's own library.
        if grep -q 'ntdll\.so' "/proc/$pid/maps" 2>/dev/null; then
            found=$(tr '\0' '\n' < "/proc/$pid/environ")
            break
        fi
        sleep 0.1
    done
    exec 3>&- # end of input: the program's pause returns
    wait "$pid"
    [ -n "$found" ] || { echo "FAIL: no Wine program started by $how came up within 60 s"; exit 1; }
    for name in MALLOC_MMAP_THRESHOLD_ MALLOC_TRIM_THRESHOLD_; do
        grep -qx "$name=131072" <<< "$found" || {
            echo "FAIL: a program started by $how runs without $name=131072 (it has: $(grep "^$name=" <<< "$found"))"
            exit 1
        }
    done
}

# Neither comes from the caller here.
unset MALLOC_MMAP_THRESHOLD_ MALLOC_TRIM_THRESHOLD_
wine=${HV_WINE:-$here/../../scripts/winerun}
check "scripts/winerun" "exec '$wine'"
# hv_wine_env, with its build folder elsewhere for its home (it writes the sound settings there)
# and the prefix kept.
prefix=${WINEPREFIX:-$(cd "$here/../.." && pwd)/build/wineprefix}
check "hv_wine_env" "HV_BUILD_DIR='$home'; source '$here/../../scripts/common.sh'; hv_wine_env; \
    export WINEPREFIX='$prefix'; exec /usr/lib/wine/wine64"
exit 0
