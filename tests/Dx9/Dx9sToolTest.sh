#!/usr/bin/env bash
# The dx9s tool under Wine: help and version, usage errors (exit 1), bad sources (exit 2, the
# line named), no overwrite without -f, and a container built from a good source.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "--help" "$wine" "$tool" --help
grep -q "usage: dx9s" out.txt || { echo "FAIL: --help prints no usage"; fail=1; }
expect 0 "-h" "$wine" "$tool" -h
expect 0 "--version" "$wine" "$tool" --version
expect 1 "no arguments" "$wine" "$tool"
expect 1 "unknown option" "$wine" "$tool" -q a b
expect 1 "missing source" "$wine" "$tool" missing.txt out.dx9s
grep -q "missing.txt" err.txt || { echo "FAIL: the message names no path"; fail=1; }

cat > good.txt <<'SRC'
# A textured, blended material.
shader ps0
  ps_1_1
  tex t0
  mul r0, t0, c0
  const grModelColor c0
end
sampler base texture 0 MINFILTER=2 MAGFILTER=2
technique high ps 1.1
  pass
    states SRCBLEND=5 DESTBLEND=6 ALPHABLENDENABLE=1
    samplers base
    pixel ps0
    vertex generated
    coords 0
    keyflags 1
    flags 1
  end
end
SRC
expect 0 "good source" "$wine" "$tool" good.txt out.dx9s
[ -s out.dx9s ] && [ "$(head -c 4 out.dx9s)" = "DX9S" ] || { echo "FAIL: no container written"; fail=1; }
expect 1 "a rebuild without -f" "$wine" "$tool" good.txt out.dx9s
grep -q "already exists" err.txt || { echo "FAIL: the refusal gives no cause"; fail=1; }
expect 0 "a rebuild with -f" "$wine" "$tool" -f good.txt out.dx9s

sed 's/mul r0, t0, c0/mul r0, t0, q9/' good.txt > badreg.txt
expect 2 "bad register" "$wine" "$tool" badreg.txt bad.dx9s
grep -q "badreg.txt:5:" err.txt || { echo "FAIL: the bad line is not named"; cat err.txt; fail=1; }
[ ! -e bad.dx9s ] || { echo "FAIL: bad data left an output"; fail=1; }
sed 's/pixel ps0/pixel nothere/' good.txt > badref.txt
expect 2 "unknown shader" "$wine" "$tool" badref.txt bad.dx9s
sed 's/states SRCBLEND=5/states ZENABLE=1 SRCBLEND=5/' good.txt > badstate.txt
expect 2 "unmanaged state" "$wine" "$tool" badstate.txt bad.dx9s

# One program's token stream: version token first, end token last.
expect 0 "one program" "$wine" "$tool" --program ps0 good.txt ps0.bin
[ "$(od -An -tx4 -N4 ps0.bin | tr -d ' ')" = "ffff0101" ] || { echo "FAIL: no ps_1_1 version token"; fail=1; }
[ "$(tail -c 4 ps0.bin | od -An -tx4 | tr -d ' ')" = "0000ffff" ] || { echo "FAIL: no end token"; fail=1; }
expect 2 "an unknown program" "$wine" "$tool" --program nothere good.txt none.bin
grep -q "nothere" err.txt || { echo "FAIL: the missing program is not named"; fail=1; }
[ ! -e none.bin ] || { echo "FAIL: a missing program left an output"; fail=1; }
expect 1 "--program without a name" "$wine" "$tool" --program
exit $fail
