#!/usr/bin/env bash
# Builds the client and runs Hv.exe under Wine on its built-in default, with Xvfb when
# there is no display. Prints how the client ended and exits with its exit code. Ctrl+C
# stops the client (and every Wine process of the build's prefix).
# Extra arguments are passed to the client.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(Hv)
hv_build
hv_wine_start
[ -z "${DISPLAY:-}" ] && hv_xvfb_start

interrupted=0
"$HV_WINE" "$HV_BUILD_DIR/WinMain/Hv.exe" "$@" &
client=$!
trap 'interrupted=1; "$HV_WINESERVER" -k >/dev/null 2>&1 || true' INT TERM
set +e
wait "$client"
code=$?
while kill -0 "$client" 2>/dev/null; do wait "$client"; code=$?; done
set -e
if [ "$interrupted" -eq 1 ]; then
    echo "Hv.exe was stopped by the user"
    exit 130
fi
echo "Hv.exe ended with exit code $code"
exit "$code"
