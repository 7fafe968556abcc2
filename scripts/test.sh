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
ctest --test-dir "$HV_BUILD_DIR" --output-on-failure --no-tests=error -j "${HV_JOBS:-$(nproc)}" "$@"
