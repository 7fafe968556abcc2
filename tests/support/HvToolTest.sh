# shellcheck shell=bash
# The opening every tool test script shares; source it after the script has read its own
# arguments. It gives $wine (the runner of Windows programs), a scratch folder of the run's
# own as the working directory (removed when the script ends), fail=0 for the checks to set,
# and these checks:
#   expect CODE WHAT COMMAND...   runs the command, its output in out.txt and err.txt, and fails
#                                 unless it exits with CODE
#   run CODE ARGS...              runs $tool with the arguments, both outputs in out.txt, and
#                                 fails unless it exits with CODE
#   says TEXT                     fails unless the last out.txt holds TEXT
# A program that ends with an unexpected exit code and not a word on either stream is also
# described: the Wine server's last log lines (hv_wine_start keeps them), which tell a program
# the server ended from one that ended itself.
wine=${HV_WINE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/winerun}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail=0

hv_wine_server_log=${HV_WINESERVER_LOG:-${HV_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}/wineserver.log}

silent_end() { # silent_end <exit code> <output files...>: says what is known of a wordless end
    local code=$1 f
    shift
    for f in "$@"; do [ -s "$f" ] && return 0; done
    echo "  the program wrote nothing (exit code $code, at $(date -u '+%T'))"
    [ -e /usr/lib/wine/wine64-preloader ] ||
        echo "  Wine runs without its preloader, which ends programs this way now and then (HV_PACKAGES in scripts/common.sh)"
    if [ -s "$hv_wine_server_log" ]; then
        echo "  the Wine server's log ($hv_wine_server_log) ends:"
        tail -n 15 "$hv_wine_server_log" | sed 's/^/    /'
    fi
}

expect() { # expect <code> <what> <command...>
    local want=$1 what=$2
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ "$got" -eq "$want" ] || { echo "FAIL: $what: exit code $got, expected $want"; cat err.txt; silent_end "$got" out.txt err.txt; fail=1; }
}

run() { # run WANTED-EXIT ARGS...: the output stays in out.txt
    local want=$1
    shift
    "$wine" "$tool" "$@" > out.txt 2>&1
    local rc=$?
    [ "$rc" -eq "$want" ] || { echo "FAIL: $(basename "$tool" .exe) $*: exit code $rc, wanted $want"; cat out.txt; silent_end "$rc" out.txt; fail=1; }
}

says() { grep -qF -- "$1" out.txt || { echo "FAIL: output lacks '$1'"; cat out.txt; fail=1; }; }
