#!/usr/bin/env bash
# The layering check (scripts/layering.py): the tree holds (no product include runs to a module
# later in HV_MODULE_DIRS, nor to a top-level folder above), and small made-up trees with an
# upward include, a folder whose modules are apart and a module missing from the list each fail,
# naming the include or the module.
set -uo pipefail
root=$1
check="$root/scripts/layering.py"
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "the tree" python3 "$check" "$root"
cat out.txt err.txt

# A tree of its own: Base/rtl and Os (the lowest layer), Text, then two engine modules.
tree() { # tree <folder> <module list...>
    local t=$1
    shift
    mkdir -p "$t/Base/rtl" "$t/Os" "$t/Text" "$t/Engine/Terrain" "$t/Engine/Map" "$t/tests/Map"
    printf 'set(HV_MODULE_DIRS\n' > "$t/CMakeLists.txt"
    printf '  %s\n' "$@" >> "$t/CMakeLists.txt"
    printf ')\n' >> "$t/CMakeLists.txt"
    printf '#include "Os/OsLock.h"\n' > "$t/Base/rtl/Str.h"
    printf '#include "Base/rtl/Str.h"\n' > "$t/Os/OsLock.h"
    printf '#include "Base/rtl/Str.h"\n#include <cstdint>\n' > "$t/Text/TextApi.h"
    printf '#include "Text/TextApi.h"\n#include "TrnLocal.h"\n' > "$t/Engine/Terrain/TrnApi.h"
    printf '#pragma once\n' > "$t/Engine/Terrain/TrnLocal.h"
    printf '#include "Engine/Terrain/TrnApi.h"\n' > "$t/Engine/Map/MapFile.h"
    # Tests may include anything.
    printf '#include "Engine/Map/MapFile.h"\n' > "$t/tests/Map/MapTest.cpp"
}

tree good Base/rtl Os Text Engine/Terrain Engine/Map
expect 0 "a layered tree" python3 "$check" good
grep -qF "5 modules, no include runs upward" out.txt || { echo "FAIL: the layered tree: $(cat out.txt err.txt)"; fail=1; }

# An include added by hand from the terrain up to the map.
tree upward Base/rtl Os Text Engine/Terrain Engine/Map
printf '  #  include "Engine/Map/MapFile.h"\n' >> upward/Engine/Terrain/TrnApi.h
expect 1 "an upward include between modules" python3 "$check" upward
grep -qF "Engine/Terrain/TrnApi.h includes Engine/Map/MapFile.h: Engine/Map sits above Engine/Terrain" out.txt ||
    { echo "FAIL: the upward include is not named: $(cat out.txt err.txt)"; fail=1; }
[ "$(wc -l < out.txt)" -eq 1 ] || { echo "FAIL: more than the one include named: $(cat out.txt)"; fail=1; }

# The engine's modules apart: Text between them puts one folder on two layers.
tree apart Base/rtl Os Engine/Terrain Text Engine/Map
expect 2 "a folder whose modules are apart" python3 "$check" apart
grep -qF "the modules of Engine/ do not stand together in HV_MODULE_DIRS (Engine/Map is apart)" err.txt ||
    { echo "FAIL: the split folder is not named: $(cat out.txt err.txt)"; fail=1; }

# A folder of the lower layer including a top-level folder above it.
tree lowup Base/rtl Os Text Engine/Terrain Engine/Map
printf '#include "Text/TextApi.h"\n' >> lowup/Os/OsLock.h
expect 1 "the lowest layer including a folder above" python3 "$check" lowup
grep -qF "Os/OsLock.h includes Text/TextApi.h: Text sits above Os" out.txt ||
    { echo "FAIL: the upward include of Os is not named: $(cat out.txt err.txt)"; fail=1; }

# Product code in a module the list does not place.
tree unlisted Base/rtl Os Text Engine/Terrain Engine/Map
mkdir -p unlisted/Engine/Zones && printf '#pragma once\n' > unlisted/Engine/Zones/ZnApi.h
expect 1 "a module without a place" python3 "$check" unlisted
grep -qF "Engine/Zones holds product code but has no place in HV_MODULE_DIRS" out.txt ||
    { echo "FAIL: the unplaced module is not named: $(cat out.txt err.txt)"; fail=1; }

# A top-level folder of product code the list does not name.
tree newtop Base/rtl Os Text Engine/Terrain Engine/Map
mkdir -p newtop/Gadget newtop/build/Gadget && printf '#pragma once\n' > newtop/Gadget/GdApi.h
printf '#pragma once\n' > newtop/build/Gadget/Generated.h
expect 1 "a folder without a place" python3 "$check" newtop
grep -qF "Gadget holds product code but has no place in HV_MODULE_DIRS" out.txt ||
    { echo "FAIL: the unplaced folder is not named: $(cat out.txt err.txt)"; fail=1; }
[ "$(wc -l < out.txt)" -eq 1 ] || { echo "FAIL: more than the folder named: $(cat out.txt)"; fail=1; }

exit $fail
