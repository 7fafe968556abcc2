#!/usr/bin/env bash
# The tmet tool: every example description builds, dumps to a description that builds the same
# bytes, and dumps the same text again; the usage habits (help, version, usage errors, -f).
set -uo pipefail
tmet=$1 examples=$2
source "$(dirname "$0")/../support/HvToolTest.sh"
tool=$tmet

for e in glow paths; do
    run 0 build "$examples/$e.txt" "$e.tmet"
    run 0 dump "$e.tmet"; cp out.txt "$e.dump"
    run 0 build "$e.dump" "$e-again.tmet"
    cmp -s "$e.tmet" "$e-again.tmet" || { echo "FAIL: $e: the dump does not build the same file"; fail=1; }
    run 0 dump "$e-again.tmet"
    cmp -s out.txt "$e.dump" || { echo "FAIL: $e: the second dump differs"; fail=1; }
done
run 0 dump glow.tmet; says "effect 0x305 0x2"; says "rconstant 1 4 2"; says "name mdlGlowAnim"
run 0 dump paths.tmet; says "record materials\\fx\\sword%0020glow.tmat"; says "layout paths"
run 0 --help; says "usage: tmet build"
run 0 -h; says "usage: tmet build"
run 0 --version; says "tmet 1.0"
run 1; says "usage:"
run 1 frobnicate; says "usage:"
run 1 build glow.dump; says "usage:"
run 1 build glow.dump glow.tmet; says "it already exists"
run 0 build -f glow.dump glow.tmet
run 1 dump missing.tmet; says "cannot open 'missing.tmet'"
exit $fail
