#!/usr/bin/env bash
# Builds the client and runs Hv.exe under Wine on its built-in default, with Xvfb when
# there is no display. The client shows its window; after its first frames it saves a
# screenshot of the window to build/screenshot.bmp (HV_SCREENSHOT names another file). Prints
# how the client ended and exits with its exit code. Ctrl+C stops the client (and every Wine
# process of the build's prefix). Extra arguments are passed to the client.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(Hv)
hv_build
[ -z "${DISPLAY:-}" ] && hv_xvfb_start
hv_wine_start

screenshot=${HV_SCREENSHOT:-$HV_BUILD_DIR/screenshot.bmp}
case "$screenshot" in /*) ;; *) screenshot=$PWD/$screenshot ;; esac
# A stale picture from an earlier run must not pass for this one's.
rm -f "$screenshot"
# The client sees the file through Wine's drive for the root folder.
export HV_SCREENSHOT="Z:$(printf '%s' "$screenshot" | tr / '\\')"

interrupted=0
"$HV_WINE" "$HV_BUILD_DIR/WinMain/Hv.exe" "$@" &
client=$!
trap 'interrupted=1; "$HV_WINESERVER" -k >/dev/null 2>&1 || true' INT TERM
set +e
wait "$client"
code=$?
while kill -0 "$client" 2>/dev/null; do wait "$client"; code=$?; done
set -e
if [ -f "$screenshot" ]; then echo "Screenshot of the window: $screenshot"; else echo "No screenshot was taken (see the client's log)"; fi
if [ "$interrupted" -eq 1 ]; then
    echo "Hv.exe was stopped by the user"
    exit 130
fi
echo "Hv.exe ended with exit code $code"
exit "$code"
