#!/usr/bin/env bash
# Builds the client and runs Hv.exe under Wine on its built-in default, with Xvfb when
# there is no display. Prints how the client ended and exits with its exit code.
# Extra arguments are passed to the client.
set -euo pipefail
source "$(dirname "$0")/common.sh"

hv_install_deps
HV_BUILD_TARGETS=(Hv)
hv_build
hv_wine_start
[ -z "${DISPLAY:-}" ] && hv_xvfb_start
set +e
"$HV_WINE" "$HV_BUILD_DIR/WinMain/Hv.exe" "$@"
code=$?
set -e
echo "Hv.exe ended with exit code $code"
exit "$code"
