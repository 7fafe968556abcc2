#!/usr/bin/env bash
# Builds the 32-bit configuration (compile and link only: this machine cannot run it) and fails
# on any compiler warning. Run it before resolving a change to platform code: on x86-64 some
# mismatches with the system's declarations (calling conventions, long against int) are one type
# and compile; on i686 they are errors or stack faults.
#
#   bash scripts/build-i686.sh [TARGET...]    (default: Hv HvLocalServers)
#
# The build goes to build-i686 beside build (HV_I686_BUILD_DIR chooses another); HV_JOBS sets
# the number of compile jobs.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir=${HV_I686_BUILD_DIR:-$HV_ROOT/build-i686}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(Hv HvLocalServers)

hv_install_deps
HV_PACKAGES=(g++-mingw-w64-i686-posix mingw-w64-i686-dev)
hv_install_deps

# Warnings are errors here, so that a unit that warns fails again on the next run too; the
# linker's warnings are read from the log.
if ! grep -qs '^CMAKE_CXX_FLAGS:STRING=-Werror$' "$dir/CMakeCache.txt"; then
    cmake -S "$HV_ROOT" -B "$dir" -G Ninja -DHV_ARCH=i686 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror >/dev/null
fi
log="$dir/build-i686.log"
set +e
cmake --build "$dir" -j "${HV_JOBS:-$(nproc)}" -- "${targets[@]}" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || { hv_log "the i686 build failed (see $log)"; exit "$rc"; }
if grep -q 'warning:' "$log"; then
    hv_log "the i686 build warns ($(grep -c 'warning:' "$log") lines; see $log)"
    exit 1
fi
hv_log "i686: ${targets[*]} built with no warning"
