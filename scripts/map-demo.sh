#!/usr/bin/env bash
# Builds the demo map's archive for 'map view': the map of tools/map/demo/demo-map.txt (as
# downloaded: the viewer expands it the way the game does on its first load), the tower model
# of tools/map/demo/tower.txt, a shore texture drawn here and the ground and water textures
# that tools/map/demo/ground.py draws, made with the project's map, mdl, img and arc tools.
#
#   scripts/map-demo.sh [-f] BUILD_DIR ARCHIVE     then: map view ARCHIVE 0x4D00 --shot frame.bmp
#
# BUILD_DIR holds the built tools (tools/map/map.exe and the others); an existing ARCHIVE is
# replaced only with -f. Exit code 0 on success, 1 on a usage or file error, 2 when a tool
# refuses the demo's content.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
force=0
if [ "${1:-}" = "-f" ]; then force=1; shift; fi
if [ $# -ne 2 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
    echo "usage: scripts/map-demo.sh [-f] BUILD_DIR ARCHIVE" >&2
    [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ] && exit 0
    exit 1
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "map-demo: '$1' is not a folder" >&2; exit 1; }
archive=$2
if [ -e "$archive" ] && [ $force -eq 0 ]; then
    echo "map-demo: '$archive' exists (use -f to replace it)" >&2
    exit 1
fi
wine=${HV_WINE:-$here/winerun}
for t in map mdl img arc; do
    [ -f "$build/tools/$t/$t.exe" ] || { echo "map-demo: '$build/tools/$t/$t.exe' is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { # step WHAT TOOL ARGS...
    local what=$1 tool=$2
    shift 2
    ( cd "$work" && "$wine" "$build/tools/$tool/$tool.exe" "$@" ) > "$work/out.txt" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        echo "map-demo: $what failed (exit $rc):" >&2
        cat "$work/out.txt" >&2
        exit $(( rc == 1 ? 1 : 2 ))
    fi
}

source "$here/map-demo-files.sh"
map_demo_files "$work" ""
step "the archive" arc create demo.dat
step "storing the tower" arc add demo.dat 19713 tower.mdl
step "storing the shore texture" arc add demo.dat 19714 foam.dds
step "storing the sand texture" arc add demo.dat 19717 sand.dds
step "storing the grass texture" arc add demo.dat 19718 grass.dds
step "storing the rock texture" arc add demo.dat 19719 rock.dds
step "storing the water texture" arc add demo.dat 19720 water.dds
step "storing the map" arc add demo.dat 19712 demo.map
if [ $force -eq 1 ]; then rm -f "$archive"; fi
cp "$work/demo.dat" "$archive" || { echo "map-demo: cannot write '$archive'" >&2; exit 1; }
echo "map-demo: wrote $archive (map 0x4D00)"
