#!/usr/bin/env bash
# Builds the local world that the run command and its window test play: the content a local
# file server serves (tools/world's output) and the announcements the local account server
# sends, from the description and sources in tests/world.
#
#   scripts/world.sh [-f] [--no-build] [OUTDIR]      (OUTDIR default: build/world)
#
# It builds the tools it needs (world, txt, fnt, uiart, snd, svc, map, mdl, img, cps, tmet and the portal stand-in; not with
# --no-build), then makes the sources in OUTDIR.src: the English string files (txt), the fonts'
# glyph files of code points 33 to 126 and 161 to 255 at every cell height (the built-in font resampled, fnt) and the score chart's label font,
# the shared UI art in the world's colours and the login screen's art and forms (uiart), the sound profiles (checked
# with 'snd categories' and 'snd environments'), the licence agreements (tests/world/licences, one
# text file per content file id), the sounds the road plays as short tones (snd mp3), the demo
# map with its tower and textures (the files
# scripts/map-demo.sh stores, scripts/map-demo-files.sh), the minimap's pattern and world-map
# tiles (tests/world/Minimap.py), the world map's pictures of the outpost's world
# (tests/world/WorldMap.py), the portal library stand-in signed with a
# certificate made now (tests/support/SignImages.sh), the characters' figures, the selection's
# scene models, the world flags, the walk-target marker and the selection rings
# (tests/world/Figures.py: cps, mdl, img), the model effects
# (tests/world/ModelEffects.txt, tmet), the loading screen's picture, the compass's stroke
# texture and the skill bar's pictures (tests/world/Pictures.py, img); then 'world build' writes OUTDIR, and the
# announcements go to OUTDIR/motd.ini and the local account (tests/world/Account.txt, its
# characters' summaries built with 'svc summary build') as its servers keep it to
# OUTDIR/account.txt ('world account'). Skipped when OUTDIR is newer than every input, or when
# the inputs' digest (scripts/world-digest.py) is the one OUTDIR/inputs.sha256 keeps from its
# build (-f builds anyway). Exit code 0 on success, 1 on a usage or file error, 2 when a tool refuses the content.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
force=0 build_tools=1 out=""
while [ $# -gt 0 ]; do
    case "$1" in
        -f) force=1 ;;
        --no-build) build_tools=0 ;;
        -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "world.sh: unknown option '$1'" >&2; exit 1 ;;
        *) [ -z "$out" ] || { echo "world.sh: one OUTDIR only" >&2; exit 1; }; out=$1 ;;
    esac
    shift
done
out=${out:-$HV_BUILD_DIR/world}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
src=$HV_ROOT/tests/world

tools=(world txt fnt uiart snd svc map mdl img cps tmet HvPortalStandIn)
if [ $build_tools -eq 1 ]; then
    HV_BUILD_TARGETS=("${tools[@]}")
    hv_build >/dev/null || { echo "world.sh: building the tools failed" >&2; exit 1; }
fi
tool() { echo "$HV_BUILD_DIR/tools/$1/$1.exe"; }
portal=$HV_BUILD_DIR/tests/standins/HvPortalStandIn.dll
for t in world txt fnt uiart snd svc map mdl img cps tmet; do
    [ -f "$(tool $t)" ] || { echo "world.sh: '$(tool $t)' is not built" >&2; exit 1; }
done
[ -f "$portal" ] || { echo "world.sh: '$portal' is not built" >&2; exit 1; }

inputs=("$src" "$HV_ROOT/tools/map/demo" "$here/map-demo-files.sh" "$HV_ROOT/tests/Ui/data/UiArt.txt" "$HV_ROOT/Engine/Gr/GrFontDefault.txt" "$0"
        "$HV_ROOT/tests/support/SignImages.sh" "$portal")
for t in world txt fnt uiart snd svc map mdl img cps tmet; do inputs+=("$(tool $t)"); done
# Up to date: no input newer than the world; or, when some are (a fresh checkout, tools relinked
# by a build), the inputs' digest (contents; programs without their link times) is the one the
# world was built from. Either check reads the inputs once at most, never the world.
digest() { python3 "$here/world-digest.py" "${inputs[@]}" || { echo "world.sh: the inputs could not be read" >&2; exit 1; }; }
if [ $force -eq 0 ] && [ -f "$out/world.txt" ] && [ -f "$out/motd.ini" ] && [ -f "$out/account.txt" ]; then
    if [ -z "$(find "${inputs[@]}" -newer "$out/world.txt" -print -quit 2>/dev/null)" ]; then
        echo "world.sh: $out is up to date"
        exit 0
    fi
    digest=$(digest) || exit 1
    if [ "$(cat "$out/inputs.sha256" 2>/dev/null)" = "$digest" ]; then
        touch "$out/world.txt"
        echo "world.sh: $out is up to date (inputs newer, contents unchanged)"
        exit 0
    fi
fi

# The digest of the inputs this build starts from.
[ -n "${digest:-}" ] || digest=$(digest) || exit 1
rm -f "$out/inputs.sha256"
wine=${HV_WINE_RUN:-$here/winerun}
stage=$out.src
rm -rf "$stage"
mkdir -p "$stage"/{strings,fonts,art,licences,portal,Characters,map,sounds,figures,pictures} || exit 1
step() { # step WHAT TOOL ARGS...: runs a tool in the staging folder, stops on failure
    local what=$1 t=$2
    shift 2
    (cd "$stage" && "$wine" "$(tool "$t")" "$@") > "$stage/step.txt" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        echo "world.sh: $what failed (exit code $rc):" >&2
        cat "$stage/step.txt" >&2
        exit $((rc == 1 ? 1 : 2))
    fi
}
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }

# Strings and art: one file per content file id.
step "the English strings" txt build "$src/Strings.txt" strings
python3 "$src/Recolour.py" "$HV_ROOT/tests/Ui/data/UiArt.txt" "$stage/UiArt.txt" ||
    { echo "world.sh: the shared UI art could not be recoloured" >&2; exit 2; }
step "the shared UI art" uiart build UiArt.txt art
step "the login screen's art and forms" uiart build "$src/LoginArt.txt" art
# Fonts: the glyph files of code points 33 to 126, of the Latin-1 range 161 to 255 (the
# fractions of a skill's times, accented names) and of the punctuation range's first signs
# (0x2010 to 0x2026: dashes, quotes, the ellipsis) of each of the 120 fonts (files 220000 + 16
# font + 0, + 1 and + 4), drawn at the font's cell height: eight heights, by the font's size (font % 8).
heights=(12 16 20 26 32 42 54 70)
for s in "${!heights[@]}"; do
    python3 "$src/ScaleFont.py" "$HV_ROOT/Engine/Gr/GrFontDefault.txt" "${heights[$s]}" "$stage/font$s.txt" ||
        { echo "world.sh: the font of height ${heights[$s]} could not be drawn" >&2; exit 2; }
    step "the font of height ${heights[$s]}" fnt build "font$s.txt" "font$s.bin"
    python3 "$src/ScaleFont.py" "$HV_ROOT/Engine/Gr/GrFontDefault.txt" "${heights[$s]}" "$stage/latin$s.txt" 161 256 ||
        { echo "world.sh: the Latin-1 font of height ${heights[$s]} could not be drawn" >&2; exit 2; }
    step "the Latin-1 font of height ${heights[$s]}" fnt build "latin$s.txt" "latin$s.bin"
    python3 "$src/ScaleFont.py" "$HV_ROOT/Engine/Gr/GrFontDefault.txt" "${heights[$s]}" "$stage/punct$s.txt" 0x2010 0x2027 ||
        { echo "world.sh: the punctuation font of height ${heights[$s]} could not be drawn" >&2; exit 2; }
    step "the punctuation font of height ${heights[$s]}" fnt build "punct$s.txt" "punct$s.bin"
done
for n in $(seq 0 119); do
    cp "$stage/font$((n % 8)).bin" "$stage/fonts/$((220000 + 16 * n))"
    cp "$stage/latin$((n % 8)).bin" "$stage/fonts/$((220000 + 16 * n + 1))"
    cp "$stage/punct$((n % 8)).bin" "$stage/fonts/$((220000 + 16 * n + 4))"
done
# The score chart's label font (file 111770): '(' to '>' on a line of 7.
python3 "$src/ScaleFont.py" "$HV_ROOT/Engine/Gr/GrFontDefault.txt" 7 "$stage/score-font.txt" 40 63 ||
    { echo "world.sh: the score chart's font could not be drawn" >&2; exit 2; }
step "the score chart's font" fnt build score-font.txt fonts/111770
# Sound profiles (read back as the sound layer reads them) and the announcements.
crlf "$src/SoundCategories.txt" "$stage/SoundCategories.ini"
crlf "$src/SoundEnvironments.txt" "$stage/SoundEnvironments.ini"
step "the sound categories" snd categories SoundCategories.ini
step "the sound environments" snd environments SoundEnvironments.ini
# The licence agreements, one text file per content file id (tests/world/licences/ID.txt).
for f in "$src"/licences/*.txt; do crlf "$f" "$stage/licences/$(basename "$f" .txt)"; done
# The portal library: the stand-in, signed by the publisher the settings name.
bash "$HV_ROOT/tests/support/SignImages.sh" "$stage/portal" "$portal" > "$stage/step.txt" 2>&1 ||
    { echo "world.sh: signing the portal library failed:" >&2; cat "$stage/step.txt" >&2; exit 2; }

# The sounds the road plays: short tones (a fifth of a second of one spectral line each, a
# pitch per sound), as layer III streams; the map's base and regional sounds too.
mkdir -p "$stage/sounds"
for tone in 96693:3 134812:4 175324:5 175326:6 175328:7 175330:8 19715:2 19716:2; do
    id=${tone%%:*} line=${tone##*:}
    printf 'frame 1 44100 mono\ngranule 0 0 gain=160\ntone %s 3\ngranule 1 0 gain=160\ntone %s 3\nrepeat 8\n' "$line" "$line" \
        > "$stage/sounds/$id.txt"
    step "the sound $id" snd mp3 "sounds/$id.txt" "sounds/$id"
done

# The demo map and its files (the tower, the shore, ground and water textures).
source "$here/map-demo-files.sh"
map_demo_files "$stage/map" "map/"

# The minimap's pictures: the pattern (file 9153) and the world map's tiles the demo outpost
# lies on, its ground drawn from the demo map's description (tests/world/Minimap.py), as DXT1.
mkdir -p "$stage/minimap"
python3 "$src/Minimap.py" "$HV_ROOT/tools/map/demo/demo-map.txt" "$stage/minimap" ||
    { echo "world.sh: the minimap's pictures could not be drawn" >&2; exit 2; }
for f in "$stage"/minimap/*.tga; do
    name=$(basename "$f" .tga)
    step "the minimap picture $name" img convert "minimap/$name.tga" "minimap/$name.dds" -t DXT1
done

# The world map's pictures of the world the demo outpost lies in: its base picture, detail
# pictures, overlays, the trail's dot, the quest markers and the player's arrow
# (tests/world/WorldMap.py).
mkdir -p "$stage/worldmap"
python3 "$src/WorldMap.py" "$stage/worldmap" || { echo "world.sh: the world map's pictures could not be drawn" >&2; exit 2; }
while read -r _ name kind; do
    step "the world map picture $name" img convert "worldmap/$name.tga" "worldmap/$name.dds" -t "$kind"
done < "$stage/worldmap/files.txt"

# The characters' figures: the skeleton, the body parts of each sex in its flat colour, the
# composite data that assembles them, the selection scene's models and the world flags the
# compass plants, the walk-target marker and the selection rings' textures (tests/world/Figures.py).
python3 "$src/Figures.py" "$stage/figures" || { echo "world.sh: the figures could not be written" >&2; exit 2; }
for f in "$stage"/figures/*.txt; do
    name=$(basename "$f" .txt)
    case "$name" in
        composite) step "the composite data" cps build figures/composite.txt figures/composite.bin ;;
        files) ;;
        *) step "the figure model $name" mdl build "figures/$name.txt" "figures/$name.mdl" ;;
    esac
done
for s in 0 1; do step "the figure colour $s" img convert "figures/colour$s.tga" "figures/colour$s.dds" -t ARGB8888; done
for s in 0 1; do step "the flag colour $s" img convert "figures/flag$s.tga" "figures/flag$s.dds" -t ARGB8888; done
for s in 0 1; do step "the selection ring $s" img convert "figures/ring$s.tga" "figures/ring$s.dds" -t ARGB8888; done

# The model effects the client loads at start (file 206255); the loading screen's picture of the
# demo outpost as DXT1, the compass's stroke texture, the skill bar's placeholder picture,
# border sheet and overlays (tests/world/Pictures.py).
step "the model effects" tmet build "$src/ModelEffects.txt" effects.bin
python3 "$src/Pictures.py" "$stage/pictures" || { echo "world.sh: the pictures could not be drawn" >&2; exit 2; }
step "the loading picture" img convert pictures/loading.tga pictures/loading.dds -t DXT1
step "the stroke texture" img convert pictures/stroke.tga pictures/stroke.dds -t ARGB8888
step "the skill picture" img convert pictures/skill.tga pictures/skill.dds -t ARGB8888
step "the skill border sheet" img convert pictures/border.tga pictures/border.dds -t ARGB8888
for o in glow pending plain; do step "the skill overlay $o" img convert "pictures/$o.tga" "pictures/$o.dds" -t ARGB8888; done

# The description: the hand-written lines, then every generated file by its id.
{
    cat "$src/World.desc"
    echo "# --- generated by scripts/world.sh"
    echo "19712 map/demo.map"
    echo "19713 map/tower.mdl"
    echo "19714 map/foam.dds"
    echo "19717 map/sand.dds"
    echo "19718 map/grass.dds"
    echo "19719 map/rock.dds"
    echo "19720 map/water.dds"
    echo "206255 effects.bin"
    sed 's| | pictures/|' "$stage/pictures/files.txt"
    sed 's| | figures/|' "$stage/figures/files.txt"
    sed 's| | minimap/|' "$stage/minimap/files.txt"
    while read -r id name kind; do echo "$id worldmap/$name.dds"; done < "$stage/worldmap/files.txt"
    for f in $(ls "$stage/sounds" | grep -v '\.txt$' | sort -n); do echo "$f sounds/$f"; done
    for d in strings fonts art licences; do
        for f in $(ls "$stage/$d" | sort -n); do echo "$f $d/$f"; done
    done
} > "$stage/World.desc"
mkdir -p "$out"
step "the world" world build -f World.desc "$out"
crlf "$src/Announcements.txt" "$out/motd.ini"
# The local account: the characters' summaries, then the account as its servers keep it.
cp "$src/Account.txt" "$stage/Account.txt"
for f in "$src"/Characters/*.txt; do
    step "the summary of $(basename "$f" .txt)" svc summary build -f "$f" "Characters/$(basename "$f" .txt).sum"
done
step "the local account" world account -f Account.txt "$out/account.txt"
touch "$out/world.txt"
echo "$digest" > "$out/inputs.sha256"
echo "world.sh: built $out ($(grep -c '^file ' "$out/world.txt") files)"
