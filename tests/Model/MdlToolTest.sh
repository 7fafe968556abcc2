#!/usr/bin/env bash
# The mdl tool: every example description builds, dumps to a description that builds the same
# bytes, and dumps the same text again; the usage habits (help, version, usage errors, -f).
set -uo pipefail
mdl=$1 examples=$2
source "$(dirname "$0")/../support/HvToolTest.sh"
tool=$mdl

for e in box strip prop cloth; do
    run 0 build "$examples/$e.txt" "$e.mdl"
    run 0 dump "$e.mdl"; cp out.txt "$e.dump"
    run 0 build "$e.dump" "$e-again.mdl"
    cmp -s "$e.mdl" "$e-again.mdl" || { echo "FAIL: $e: the dump does not build the same file"; fail=1; }
    run 0 dump "$e-again.mdl"
    cmp -s out.txt "$e.dump" || { echo "FAIL: $e: the second dump differs"; fail=1; }
    run 0 list "$e.mdl"; says "chunk 3000"
done
# The composite examples: a skeleton file and two pieces.
for e in skeleton piece-body piece-cape; do
    run 0 build "$examples/$e.txt" "$e.mdl"
    run 0 dump "$e.mdl"; cp out.txt "$e.dump"
    run 0 build "$e.dump" "$e-again.mdl"
    cmp -s "$e.mdl" "$e-again.mdl" || { echo "FAIL: $e: the dump does not build the same file"; fail=1; }
done
# Pathing vertices (chunk 3002): written from their statements, dumped back as the same.
printf 'pathing 0 0 1 2 -1.5 2 0\npathing 1 2 0 0 10 20 -30.25\n' > pathing.txt
run 0 build pathing.txt pathing.mdl
run 0 dump pathing.mdl; says "pathing 0 0 1 2 -1.5 2 0"; says "pathing 1 2 0 0 10 20 -30.25"
cp out.txt pathing.dump
run 0 build pathing.dump pathing-again.mdl
cmp -s pathing.mdl pathing-again.mdl || { echo "FAIL: pathing: the dump does not build the same file"; fail=1; }
run 0 --help; says "usage: mdl build"
run 0 --version; says "mdl 1.0"
run 1; says "usage:"
run 1 build box.dump; says "usage:"
run 1 build box.dump box.mdl; says "it already exists"
run 0 build -f box.dump box.mdl
run 1 dump missing.mdl; says "cannot open 'missing.mdl'"
exit $fail
