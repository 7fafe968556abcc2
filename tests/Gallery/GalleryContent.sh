#!/usr/bin/env bash
# Builds the window gallery's archive: the shared UI art the local world stages
# (tests/Ui/data/UiArt.txt) and the gallery's own art (tests/Gallery/data), each made with the
# uiart tool, the items' model (mdl tool), and the gallery's strings (made with the txt tool), stored with the arc tool in OUTDIR/gallery.dat; OUTDIR/gallery-ids.txt lists
# "ID STREAM" of every stored file, which the gallery copies into its test archive. The fonts are
# drawn as the local world draws them (the built-in font resampled to each cell height, fnt).
#
#   tests/Gallery/GalleryContent.sh [-f] BUILD_DIR [OUTDIR]   (OUTDIR default: BUILD_DIR/gallery)
#
# Skipped when the archive is newer than every input (-f builds anyway). Exit code 0 on
# success, 1 on a usage or file error, 2 when a tool refuses the content.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
force=0
if [ "${1:-}" = "-f" ]; then force=1; shift; fi
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: GalleryContent.sh [-f] BUILD_DIR [OUTDIR]" >&2; exit 1; }
build=$(cd "$1" 2>/dev/null && pwd) || { echo "GalleryContent: '$1' is not a folder" >&2; exit 1; }
out=${2:-$build/gallery}
wine=${HV_WINE:-$root/scripts/winerun}
for t in uiart txt arc fnt mdl img; do
    [ -f "$build/tools/$t/$t.exe" ] || { echo "GalleryContent: '$build/tools/$t/$t.exe' is not built" >&2; exit 1; }
done
inputs=("$root/tests/Ui/data/UiArt.txt" "$here/data" "$0" "$root/tests/world/Figures.py" "$build/tools/uiart/uiart.exe" "$build/tools/txt/txt.exe"
        "$build/tools/arc/arc.exe" "$build/tools/fnt/fnt.exe" "$root/tests/world/ScaleFont.py"
        "$root/Engine/Gr/GrFontDefault.txt" "$build/tools/mdl/mdl.exe" "$build/tools/img/img.exe")
if [ $force -eq 0 ] && [ -f "$out/gallery.dat" ] && [ -f "$out/gallery-ids.txt" ] &&
    [ -z "$(find "${inputs[@]}" -newer "$out/gallery.dat" -print -quit 2>/dev/null)" ]; then
    echo "GalleryContent: $out/gallery.dat is up to date"
    exit 0
fi
mkdir -p "$out" || { echo "GalleryContent: cannot make '$out'" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { # step WHAT TOOL ARGS...
    local what=$1 tool=$2
    shift 2
    ( cd "$work" && "$wine" "$build/tools/$tool/$tool.exe" "$@" ) > "$work/out.txt" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        echo "GalleryContent: $what failed (exit $rc):" >&2
        cat "$work/out.txt" >&2
        exit $(( rc == 1 ? 1 : 2 ))
    fi
}
mkdir -p "$work/files" "$work/own"
cp "$root/tests/Ui/data/UiArt.txt" "$work/shared.txt"
cp "$here/data/GalleryArt.txt" "$work/gallery.txt"
step "the shared UI art" uiart build shared.txt files
step "the gallery's art" uiart build gallery.txt own
# The guild tabard's pieces: the composite paints them onto a DXT5 cloth, so they are DXT5 too.
for id in 90656 64415 171998 64347; do
    step "the tabard piece $id" img convert "own/$id" "own/$id.ttex" -t DXT5 -1
    mv -f "$work/own/$id.ttex" "$work/own/$id"
done
cp "$here/data/ItemModel.txt" "$work/item-model.txt"
step "the items' model" mdl build item-model.txt own/item-model
# The store's background models name their texture by its packed name (as model files name them).
texture=$(python3 -c "import sys; sys.path.insert(0, sys.argv[1]); from Figures import packed_name; print(packed_name(907400))" \
    "$root/tests/world") || { echo "GalleryContent: the store model's texture name could not be made" >&2; exit 2; }
sed "s/@TEXTURE@/$texture/g" "$here/data/StoreModel.txt" > "$work/store-model.txt"
step "the store's background model" mdl build store-model.txt own/store-model
cp "$here/data/GalleryStrings.txt" "$work/strings.txt"
step "the gallery's strings" txt build strings.txt files
# Fonts: the glyph file of code points 33 to 126 of each of the 120 fonts (file 220000 + 16
# font), drawn at the font's cell height by the font's size (font % 8).
heights=(12 16 20 26 32 42 54 70)
for s in "${!heights[@]}"; do
    python3 "$root/tests/world/ScaleFont.py" "$root/Engine/Gr/GrFontDefault.txt" "${heights[$s]}" "$work/font$s.txt" ||
        { echo "GalleryContent: the font of height ${heights[$s]} could not be drawn" >&2; exit 2; }
    step "the font of height ${heights[$s]}" fnt build "font$s.txt" "font$s.bin"
done
for n in $(seq 0 119); do cp "$work/font$((n % 8)).bin" "$work/files/$((220000 + 16 * n))"; done
# The score graph's own font: code points 40 to 62 on a line of 7 units (file 111770).
cp "$here/data/ScoreGraphFont.txt" "$work/score-font.txt"
step "the score graph's font" fnt build score-font.txt files/111770
step "the archive" arc create gallery.dat
: > "$work/ids.txt"
# The gallery's files stored under another id and stream.
declare -A moved=()
while read -r source target stream; do
    case "$source" in ''|'#'*) continue ;; esac
    [ -f "$work/own/$source" ] || { echo "GalleryContent: Streams.txt names $source, which the art lacks" >&2; exit 2; }
    step "storing $source as $target stream $stream" arc add gallery.dat "$target" "own/$source" "$stream"
    echo "$target $stream" >> "$work/ids.txt"
    moved[$source]=1
done < "$here/data/Streams.txt"
# The world map's pictures, stored under the ids of the tiles' names.
while read -r source target; do
    case "$source" in ''|'#'*) continue ;; esac
    [ -f "$work/own/$source" ] || { echo "GalleryContent: MapTiles.txt names $source, which the art lacks" >&2; exit 2; }
    cp "$work/own/$source" "$work/files/$target" || exit 1
done < "$here/data/MapTiles.txt"
for f in "$work/own"/*; do
    id=$(basename "$f")
    [ -n "${moved[$id]:-}" ] && continue
    mv -f "$f" "$work/files/$id"
done
step "storing the art" arc add-dir gallery.dat files
for f in "$work/files"/*; do echo "$(basename "$f") 0" >> "$work/ids.txt"; done
cp "$work/gallery.dat" "$out/gallery.dat.new" && mv -f "$out/gallery.dat.new" "$out/gallery.dat" &&
    cp "$work/ids.txt" "$out/gallery-ids.txt" || { echo "GalleryContent: cannot write '$out'" >&2; exit 1; }
echo "GalleryContent: wrote $out/gallery.dat ($(wc -l < "$out/gallery-ids.txt") files)"
