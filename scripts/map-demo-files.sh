# shellcheck shell=bash
# The demo map's files, shared by scripts/map-demo.sh and scripts/world.sh: source this file,
# then call
#   map_demo_files DIR PREFIX
# with a function "step WHAT TOOL ARGS..." that runs a project tool in the caller's working
# folder and stops on failure. DIR is where the files go (an absolute path); PREFIX is DIR as the
# tools see it from that working folder ("" when it is the working folder, else ending in "/").
# It writes tower.mdl (0x4D01), foam.dds (0x4D02), sand.dds, grass.dds and rock.dds (0x4D05 to
# 0x4D07), water.dds (0x4D08) and demo.map (0x4D00, as downloaded) from tools/map/demo.
map_demo_files() {
    local dir=$1 p=$2 demo
    demo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/map/demo" && pwd)
    cp "$demo/demo-map.txt" "$demo/tower.txt" "$dir/" || return 1
    # The shore texture: 16 x 16 pixels of foam fading from white to clear across the strip, as
    # an uncompressed 32-bit TGA (bottom-up rows, blue green red alpha).
    {
        printf '\0\0\2\0\0\0\0\0\0\0\0\0\20\0\20\0\40\10'
        for y in $(seq 0 15); do
            a=$(( 255 - y * 16 ))
            for x in $(seq 0 15); do printf "\\$(printf '%03o' 250)\\$(printf '%03o' 250)\\$(printf '%03o' 255)\\$(printf '%03o' $a)"; done
        done
    } > "$dir/foam.tga"
    step "the shore texture" img convert "${p}foam.tga" "${p}foam.dds" -t ARGB8888 -m
    # The ground textures (sand, grass, rock) and the water's base texture, as DXT3: the client
    # adds the terrain's trailer to the ground textures the first time it loads them.
    python3 "$demo/ground.py" "$dir" || { echo "map-demo: the ground textures could not be drawn" >&2; exit 1; }
    for t in sand grass rock water; do step "the $t texture" img convert "${p}$t.tga" "${p}$t.dds" -t DXT3 -m; done
    step "the tower model" mdl build "${p}tower.txt" "${p}tower.mdl"
    step "the map" map build "${p}demo-map.txt" "${p}demo.map"
}
