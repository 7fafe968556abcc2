#!/usr/bin/env bash
# The cps tool: the example description builds, dumps back to the same text and builds the same
# bytes again; the usage habits (help, version, usage errors, -f, damaged data).
set -uo pipefail
cps=$1 examples=$2
source "$(dirname "$0")/../support/HvToolTest.sh"
tool=$cps

run 0 build "$examples/small.txt" small.cps
run 0 dump small.cps
tr -d '\r' < out.txt > small.dump # the console writes line ends as CR LF
cmp -s small.dump "$examples/small.txt" || { echo "FAIL: the dump is not the description"; diff small.dump "$examples/small.txt"; fail=1; }
run 0 build small.dump again.cps
cmp -s small.cps again.cps || { echo "FAIL: the dump does not build the same file"; fail=1; }
cp small.cps before.cps
run 1 build "$examples/small.txt" small.cps; says "it already exists"
cmp -s small.cps before.cps || { echo "FAIL: a build without -f changed the file"; fail=1; }
run 0 build -f "$examples/small.txt" small.cps
run 0 --help; says "usage: cps build"
run 0 -h; says "usage: cps build"
run 0 --version; says "cps 1.0"
run 1; says "usage:"
run 1 frobnicate; says "usage:"
run 1 build small.dump; says "usage:"
run 1 dump missing.cps; says "cannot open 'missing.cps'"
printf 'races 1\nlist 0 11 1 5\n' > bad.txt
run 2 build bad.txt bad.cps; says "line 2"
head -c 7 small.cps > cut.cps
run 2 dump cut.cps; says "runs past the end"
printf '\033]0;owned\007\033[2J races 1\n' > escape.txt
run 2 build escape.txt escape.cps; says "unknown statement"
if tr -d '\r\n\t' < out.txt | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "FAIL: the message passes on control characters"; cat -v out.txt; fail=1
fi
[ ! -e escape.cps ] || { echo "FAIL: a refused description left an output"; fail=1; }
printf 'races 1\n' > empty-lists.txt
run 0 build empty-lists.txt empty-lists.cps
[ "$(stat -c %s empty-lists.cps)" -eq 441 ] || { echo "FAIL: one race writes 1 + 220 x 2 bytes"; fail=1; }
exit $fail
