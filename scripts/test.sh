#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs each test program under
# Wine through CTest (with Xvfb for tests labelled "window"). Exits non-zero on any failure.
# Extra arguments go to ctest (for example: -R EdTests).
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(all)
hv_build
# The display comes first: Wine's desktop process, started with the server, keeps the
# display it was started with, and windows of later programs need it.
if [ -n "$(ctest --test-dir "$HV_BUILD_DIR" -N -L window 2>/dev/null | grep -E '^ +Test +#')" ] && [ -z "${DISPLAY:-}" ]; then
    hv_xvfb_start
fi
hv_wine_start
hv_wine_desktop_hold
# Nobody answers a crash dialog here: a failure writes its report and ends the program.
export HV_UNATTENDED=1
# The tests leave the prefix's temporary folder as they found it (HvLaunch gives each program a
# folder of its own there and removes it).
temp=$(hv_wine_temp_folder)
[ -d "$temp" ] || hv_log "the prefix's temporary folder was not found: what the tests leave there is not checked"
before=$([ -d "$temp" ] && ls -A "$temp" | sort || true)
rc=0
ctest --test-dir "$HV_BUILD_DIR" --output-on-failure --no-tests=error -j "${HV_JOBS:-$(nproc)}" "$@" || rc=$?
left=$([ -d "$temp" ] && comm -13 <(printf "%s\n" "$before") <(ls -A "$temp" | sort) || true)
if [ -n "$left" ]; then
    hv_log "the tests left in $temp:"
    printf '%s\n' "$left" | sed 's/^/    /' >&2
    [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"
