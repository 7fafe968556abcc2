#!/usr/bin/env bash
# The product-header check (scripts/product-api.py): the tree holds (every function a product
# header declares is called by the product, or sits on the reviewed list with its reason), and
# small made-up trees each fail naming what breaks the rules: a function only a test calls, its
# only product caller taken away, a test hook in a product header, a listed name the product
# now calls, and a test header included from another module.
set -uo pipefail
root=$1
check="$root/scripts/product-api.py"
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "the tree" python3 "$check" "$root"
cat out.txt err.txt

# A tree of its own: a map module whose interface the view calls, with a test.
tree() { # tree <folder>
    local t=$1
    mkdir -p "$t/Engine/Map" "$t/Ui/Game" "$t/tests/Map" "$t/scripts"
    cat > "$t/Engine/Map/MapApi.h" <<'H'
#pragma once
#include <cstdint>
namespace hv {
// The map's height under a point.
float MapHeightAt(float x, float y);
uint32_t MapPlaneCount();
extern "C" void MapReload(const char* name, uint32_t (*progress)(uint32_t done));
}
struct MapRecord {
    uint32_t MapRecordSize(); // a member: not a file-scope function
};
void (*gMapHook)(uint32_t);
H
    cat > "$t/Engine/Map/MapApi.cpp" <<'H'
#include "Engine/Map/MapApi.h"
namespace hv {
float MapHeightAt(float x, float y) { return x + y; }
uint32_t MapPlaneCount() { return 1; }
void MapReload(const char* name, uint32_t (*progress)(uint32_t)) { if (progress && name) progress(0); }
}
H
    cat > "$t/Ui/Game/GmView.cpp" <<'H'
#include "Engine/Map/MapApi.h"
// MapReload is named here in a comment and "MapReload" in a string: neither is a use.
static const struct { void (*reload)(const char*, uint32_t (*)(uint32_t)); } kLinks = {&hv::MapReload};
float GmViewGround(float x, float y) { return hv::MapHeightAt(x, y); }
H
    cat > "$t/tests/Map/MapTest.cpp" <<'H'
#include "Engine/Map/MapApi.h"
int main() { return hv::MapPlaneCount() == 1 && hv::MapHeightAt(1, 2) == 3 ? 0 : 1; }
H
    printf '# the list\nMapPlaneCount  the number of planes: an interface query no window asks\n' > "$t/scripts/product-api.txt"
}

tree good
expect 0 "a tree whose test-only function is listed" python3 "$check" good
[ ! -s out.txt ] || { echo "FAIL: the good tree: $(cat out.txt err.txt)"; fail=1; }

# The view no longer reads the height: only the test calls it.
tree lost
sed -i 's/return hv::MapHeightAt(x, y);/return x;/' lost/Ui/Game/GmView.cpp
expect 1 "a function whose only product caller is gone" python3 "$check" lost
grep -qF "Engine/Map/MapApi.h declares MapHeightAt, which only tests or benchmarks call" out.txt ||
    { echo "FAIL: the test-only function is not named: $(cat out.txt err.txt)"; fail=1; }
[ "$(wc -l < out.txt)" -eq 1 ] || { echo "FAIL: more than the one function named: $(cat out.txt)"; fail=1; }

# Taking the table's address away leaves only the comment and the string naming it.
tree table
sed -i 's/= {&hv::MapReload}/= {nullptr}/' table/Ui/Game/GmView.cpp
printf 'void MapReloadAll() { hv::MapReload("all", nullptr); }\n' > table/tests/Map/MapReloadTest.cpp
expect 1 "a function named only in a comment and a string" python3 "$check" table
grep -qF "declares MapReload, which only tests or benchmarks call" out.txt ||
    { echo "FAIL: the comment or the string counted as a use: $(cat out.txt err.txt)"; fail=1; }

# The listed name is now called by the view: the list must let it go.
tree listed
printf 'uint32_t GmViewPlanes() { return hv::MapPlaneCount(); }\n' >> listed/Ui/Game/GmView.cpp
expect 1 "a listed name the product calls" python3 "$check" listed
grep -qF "MapPlaneCount is on the list but the product uses it: take it off" out.txt ||
    { echo "FAIL: the stale list entry is not named: $(cat out.txt err.txt)"; fail=1; }

# A test hook declared beside the interface, even though the product calls it.
tree hook
printf 'void MapTestSetClock(uint32_t (*now)());\n' >> hook/Engine/Map/MapApi.h
printf 'void GmViewStart() { MapTestSetClock(nullptr); }\n' >> hook/Ui/Game/GmView.cpp
expect 1 "a test hook in a product header" python3 "$check" hook
grep -qF "Engine/Map/MapApi.h declares the test hook MapTestSetClock" out.txt ||
    { echo "FAIL: the test hook is not named: $(cat out.txt err.txt)"; fail=1; }

# The same hook in the module's test header is fine there, but the view may not include it.
tree testheader
printf '#pragma once\nvoid MapTestSetClock(unsigned (*now)());\n' > testheader/Engine/Map/MapTest.h
printf '#include "Engine/Map/MapTest.h"\n' >> testheader/Engine/Map/MapApi.cpp
printf '#include "Engine/Map/MapTest.h"\n' >> testheader/tests/Map/MapTest.cpp
expect 0 "a hook in its module's test header" python3 "$check" testheader
printf '#include "Engine/Map/MapTest.h"\n' >> testheader/Ui/Game/GmView.cpp
expect 1 "a test header included from another module" python3 "$check" testheader
grep -qF "Ui/Game/GmView.cpp includes the test header Engine/Map/MapTest.h of another module" out.txt ||
    { echo "FAIL: the foreign include is not named: $(cat out.txt err.txt)"; fail=1; }

# A list line without its reason cannot be read.
tree noreason
printf 'MapHeightAt\n' >> noreason/scripts/product-api.txt
expect 2 "a list line without a reason" python3 "$check" noreason
grep -qF "a name without its reason" err.txt || { echo "FAIL: the bare name is not named: $(cat err.txt)"; fail=1; }

exit $fail
