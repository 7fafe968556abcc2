# Shared by the run, test and bench commands: installs what the build needs (once),
# configures and builds, and keeps Wine, its home and sound settings inside the build folder.
# shellcheck shell=bash

HV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HV_BUILD_DIR=${HV_BUILD_DIR:-$HV_ROOT/build}
HV_WINE=/usr/lib/wine/wine64
HV_WINESERVER=/usr/lib/wine/wineserver

hv_log() { printf '== %s\n' "$*" >&2; }

# Packages of Debian this project builds and runs with.
# wine64-preloader is only a recommendation of wine64, and the install below takes none: it is
# named here because Wine without it fails now and then. The preloader reserves the address
# ranges Windows needs (the shared user data page at 0x7ffe0000 among them) before anything
# else is mapped. Without it the Linux heap of the loader (which sits at 0x7d000000, its heap
# placed at random within the next GiB) lands on that page about once in 8,000 starts, and the
# program then ends at once with exit code 1 and no output at all ("failed to map the shared
# user data", an error our WINEDEBUG=-all hides).
HV_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine64-preloader xvfb
             googletest ccache libz-mingw-w64-dev libstb-dev python3 openssl osslsigncode lame mpg123)

hv_install_deps() {
    local missing=()
    for p in "${HV_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    hv_log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq </dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

hv_build() {
    local jobs
    # Room in the compiler cache for a few whole builds (clones and work trees share it).
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
    jobs=${HV_JOBS:-$(nproc)}
    if [ ! -f "$HV_BUILD_DIR/build.ninja" ]; then
        cmake -S "$HV_ROOT" -B "$HV_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    fi
    cmake --build "$HV_BUILD_DIR" -j "$jobs" -- "${HV_BUILD_TARGETS[@]}"
}

# Wine stays local to the build folder: its prefix, the home it reads (.asoundrc for the
# null sound device) and no debug chatter.
hv_wine_env() {
    export WINEPREFIX="$HV_BUILD_DIR/wineprefix"
    export HOME="$HV_BUILD_DIR/home"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Fixed thresholds for the Linux C library's allocator of Wine's and Mesa's own threads
    # (programs started under Wine inherit them). By default a freed block from mmap raises the
    # threshold to its size (to 3 MB here, once the first textures came and went), after which
    # the drawing thread's texture and buffer storage of up to that size is cut from its arena,
    # and the holes it leaves are kept: the client's resident memory then rose in steps while
    # it played (walking into new ground most), though the client freed every resource. At
    # 128 KiB every larger block is mapped and given back when freed, and an arena's free top
    # goes back at 128 KiB too. (Set them before to measure with others.)
    export MALLOC_MMAP_THRESHOLD_=${MALLOC_MMAP_THRESHOLD_:-131072}
    export MALLOC_TRIM_THRESHOLD_=${MALLOC_TRIM_THRESHOLD_:-131072}
    mkdir -p "$HOME"
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
}

# Creates the prefix on first use and keeps one wineserver running until hv_wine_stop,
# so each program start is cheap.
hv_wine_start() {
    hv_wine_env
    [ -e "${HV_WINE}-preloader" ] ||
        hv_log "${HV_WINE}-preloader is missing (package wine64-preloader): Wine programs will now and then end with exit code 1 and no output"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        hv_log "creating the Wine prefix"
        "$HV_WINE" wineboot --init >/dev/null 2>&1 </dev/null || true
        "$HV_WINESERVER" -w
    fi
    # A server left from an earlier run may hold another display (or none): start afresh.
    "$HV_WINESERVER" -k >/dev/null 2>&1 || true
    "$HV_WINESERVER" -w >/dev/null 2>&1 || true
    # The server keeps its standard error for its life: it says there why it ended a program
    # (a protocol error, a failed transfer of a handle), which the program itself never says.
    # Tests that see a program end without a word show the end of this log.
    HV_WINESERVER_LOG="$HV_BUILD_DIR/wineserver.log"
    export HV_WINESERVER_LOG
    printf '== wineserver started %s\n' "$(date -u '+%F %T')" > "$HV_WINESERVER_LOG"
    "$HV_WINESERVER" -p >/dev/null 2>>"$HV_WINESERVER_LOG" </dev/null
    # Wine's own service processes start with the first program and live as long as the
    # server: start them here, away from the output pipes of CTest and the caller.
    "$HV_WINE" wineboot >/dev/null 2>&1 </dev/null || true
    trap hv_cleanup EXIT
}

# Starts the test run's holder of Wine's desktop process (tests/support/HvDesktop.cpp): the
# desktop then starts here, with no output pipe of ours, and stays until hv_wine_stop, instead
# of starting with (and keeping open the output of) whichever test first makes a window.
hv_wine_desktop_hold() {
    local holder="$HV_BUILD_DIR/tests/HvDesktop.exe"
    [ -n "${DISPLAY:-}" ] && [ -f "$holder" ] || return 0
    "$HV_WINE" "$holder" start >/dev/null 2>&1 </dev/null ||
        hv_log "the desktop holder did not start (exit code $?): windowed tests may be counted too long"
}

# The Linux path of the prefix's temporary folder (the one Windows programs are given).
hv_wine_temp_folder() {
    local windows
    windows=$("$HV_WINE" cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')
    "$HV_WINE" winepath -u "$windows" </dev/null 2>/dev/null | tr -d '\r'
}

hv_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && "$HV_WINESERVER" -k >/dev/null 2>&1 || true
}

HV_XVFB_PID=""
hv_xvfb_start() {
    local n=90
    # Another run may pick the same free number at the same moment; its server then holds the
    # display and ours exits, so keep looking until a server of our own is up.
    while :; do
        while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        # 1280 x 1024: the window gallery's 1280 x 720 device window fits (HV_XVFB_SCREEN
        # chooses another).
        Xvfb ":$n" -screen 0 "${HV_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
        HV_XVFB_PID=$!
        for _ in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$HV_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        sleep 0.2
        kill -0 "$HV_XVFB_PID" 2>/dev/null && break
        n=$((n + 1))
    done
    export DISPLAY=":$n"
    trap hv_cleanup EXIT
}

hv_cleanup() {
    hv_wine_stop
    if [ -n "$HV_XVFB_PID" ]; then kill "$HV_XVFB_PID" 2>/dev/null || true; fi
}
