#!/usr/bin/env bash
# The window gallery: every in-game window, the party window and every HUD element drawn on the
# generated game state through Direct3D 9, one picture each, and the manifest gallery.txt.
#
#   bash scripts/gallery.sh [NAME-FILTER]
#
# Builds GalleryTests and the tools of its content, builds the gallery archive
# (tests/Gallery/GalleryContent.sh, skipped when up to date) and the demo map's archive, starts
# Xvfb when there is no display, and runs the gallery with HV_GALLERY_OUT=build/screens/windows
# (NAME-FILTER keeps the rows whose names contain it), then opens every row once on the empty
# state, then the empty-state pages (every window a key opens, opened by its key on the empty
# state). Prints each picture's path and the manifest's, writes the pictures' SHA-256 sums to
# pictures.sha256 beside them, and exits with the program's exit code.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
filter=${1:-}
hv_install_deps
HV_BUILD_TARGETS=(GalleryTests uiart txt arc fnt map mdl img HvLaunch)
hv_build >/dev/null || { echo "gallery.sh: the build failed" >&2; exit 1; }
bash "$HV_ROOT/tests/Gallery/GalleryContent.sh" "$HV_BUILD_DIR" "$HV_BUILD_DIR/gallery" || exit 1
if [ ! -f "$HV_BUILD_DIR/tests/uigame-demo.dat" ]; then
    bash "$here/map-demo.sh" "$HV_BUILD_DIR" "$HV_BUILD_DIR/tests/uigame-demo.dat" || exit 1
fi
out=$HV_BUILD_DIR/screens/windows
mkdir -p "$out" || { echo "gallery.sh: cannot make '$out'" >&2; exit 1; }
rm -f "$out"/*.bmp "$out/gallery.txt" "$out/pictures.sha256"
if [ -z "${DISPLAY:-}" ]; then hv_xvfb_start; fi
hv_wine_start
hv_wine_desktop_hold
export HV_UNATTENDED=1
export HV_GALLERY_OUT="Z:${out//\//\\}"
export HV_GALLERY_ROWS="$filter"
# The pictures, then the second pass: every row opened once on the empty state, then the
# empty-state pages: every window a key opens, opened by its key on the empty state.
(cd "$HV_BUILD_DIR/tests/Gallery" && "$here/winerun" GalleryTests.exe --gtest_filter='GalleryRowsTest.*:GalleryEmptyTest.*:GalleryEmptyPagesTest.*' --gtest_color=no)
rc=$?
for f in "$out"/*.bmp; do [ -f "$f" ] && echo "$f"; done
[ -f "$out/gallery.txt" ] && echo "manifest: $out/gallery.txt"
# The pictures' SHA-256 sums: two runs of the same tree give the same sums.
if compgen -G "$out/*.bmp" >/dev/null; then
    (cd "$out" && sha256sum -- *.bmp > pictures.sha256) && echo "sums: $out/pictures.sha256"
fi
exit $rc
