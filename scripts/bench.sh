#!/usr/bin/env bash
# Builds and runs every benchmark program under Wine (the tests run each only in quick mode).
#   bash scripts/bench.sh [--quick] [NAME]
# NAME is a program (BenchUiAt, or UiAt for short): only it runs, every case of it; any other NAME
# keeps only the cases whose names contain it, in every program. --quick runs every case once at its
# smallest size and judges no target. A run that plays the road cases builds the client, its
# local servers and the local world first (scripts/world.sh; skipped when up to date). Every
# program runs even when one before it failed; one that runs longer than HV_BENCH_LIMIT seconds
# (default 900; BenchClient 1260, room for its roads and ten minutes of steady play) is ended. The run ends with the
# targets missed (case, figure, target) and the failed programs with their exit codes, and
# exits 1 when any program failed (a missed target alone is no failure).
set -euo pipefail
source "$(dirname "$0")/common.sh"

limit=${HV_BENCH_LIMIT:-900}
# The client's program plays its roads first and then ten minutes of steady play after a warm-up.
client_limit=${HV_BENCH_LIMIT:-1260}
hv_install_deps
filter="" quick=()
for a in "$@"; do case "$a" in --quick) quick=(--quick) ;; *) filter=$a ;; esac; done
# A NAME that is a program's: that program alone, with no case filter.
program=""
# (grep reads the files itself: under pipefail, a `cat | grep -q` fails whenever grep stops reading
# before cat has written everything.)
if [ -n "$filter" ] && grep -q "hv_add_bench(Bench${filter#Bench}[ )]" "$HV_ROOT"/bench/*/CMakeLists.txt; then
    program=Bench${filter#Bench}
    filter=""
fi
# The road cases (RoadToWorld, ReplaySpeed, PlaySteady) play the client into the local world: build it, its
# servers, the evt tool and the world too when they will run (a full run, BenchClient, or a filter
# naming them).
roads=0
if [ ${#quick[@]} -eq 0 ] && { [ -z "$program" ] || [ "$program" = BenchClient ]; }; then
    if [ -z "$filter" ] || [[ RoadToWorld == *"$filter"* ]] || [[ ReplaySpeed == *"$filter"* ]] ||
        [[ PlaySteady == *"$filter"* ]]; then roads=1; fi
fi
args=("${quick[@]}")
[ -n "$filter" ] && args+=("$filter")
HV_BUILD_TARGETS=(benches)
[ "$roads" -eq 1 ] && HV_BUILD_TARGETS+=(Hv HvLocalServers evt)
hv_build
# Some benchmarks draw: give them a display (before Wine starts, which keeps it).
if [ -z "${DISPLAY:-}" ]; then hv_xvfb_start; fi
hv_wine_start
if [ "$roads" -eq 1 ]; then bash "$HV_ROOT/scripts/world.sh" || echo "bench.sh: the local world could not be built: the road cases will say they were not measured" >&2; fi
# Nobody answers a crash dialog here: a failure writes its report and ends the program.
export HV_UNATTENDED=1

out_dir=$(mktemp -d)
missed=()
failed=()
while IFS= read -r exe; do
    [ -n "$exe" ] || continue
    name=$(basename "$exe" .exe)
    [ -z "$program" ] || [ "$name" = "$program" ] || continue
    echo "## $name"
    # The programs read their limit too: one whose steps are long starts none that could not end in time.
    plimit=$limit
    [ "$name" = BenchClient ] && plimit=$client_limit
    # timeout starts the program as its child and ends that process by its id when the limit
    # passes (TERM, then KILL 10 s later).
    set +e
    (cd "$(dirname "$exe")" && HV_BENCH_LIMIT=$plimit timeout -k 10 "$plimit" "$HV_WINE" "$exe" ${args[@]+"${args[@]}"} </dev/null 2>&1) | tee "$out_dir/$name.out"
    rc=${PIPESTATUS[0]}
    set -e
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        failed+=("$name: ended after ${plimit} s (exit code $rc)")
    elif [ "$rc" -ne 0 ]; then
        failed+=("$name: exit code $rc")
    fi
    while IFS= read -r line; do
        missed+=("$name: ${line#MISSED }")
    done < <(grep -a '^MISSED ' "$out_dir/$name.out" | tr -d '\r' || true)
done < "$HV_BUILD_DIR/benches.txt"
rm -rf "$out_dir"

echo
echo "## Targets missed in this run: ${#missed[@]}"
for m in "${missed[@]}"; do echo "  $m"; done
if [ ${#failed[@]} -gt 0 ]; then
    echo "## Failed programs: ${#failed[@]}"
    for f in "${failed[@]}"; do echo "  $f"; done
    exit 1
fi
echo "## Every benchmark program ran to its end"
