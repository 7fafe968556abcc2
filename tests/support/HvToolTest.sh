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
wine=${HV_WINE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/winerun}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail=0

expect() { # expect <code> <what> <command...>
    local want=$1 what=$2
    shift 2
    "$@" > out.txt 2> err.txt
    local got=$?
    [ "$got" -eq "$want" ] || { echo "FAIL: $what: exit code $got, expected $want"; cat err.txt; fail=1; }
}

run() { # run WANTED-EXIT ARGS...: the output stays in out.txt
    local want=$1
    shift
    "$wine" "$tool" "$@" > out.txt 2>&1
    local rc=$?
    [ "$rc" -eq "$want" ] || { echo "FAIL: $(basename "$tool" .exe) $*: exit code $rc, wanted $want"; cat out.txt; fail=1; }
}

says() { grep -qF -- "$1" out.txt || { echo "FAIL: output lacks '$1'"; cat out.txt; fail=1; }; }
