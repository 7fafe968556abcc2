#!/usr/bin/env bash
# The txt tool under Wine: help and version, usage errors (exit 1), bad sources (exit 2), no
# overwrite without -f, and every sample source built and listed back string by string.
set -uo pipefail
tool=$1
data=$2
source "$(dirname "$0")/../support/HvToolTest.sh"

expect 0 "--help" "$wine" "$tool" --help
grep -q "usage: txt build" out.txt || { echo "FAIL: --help prints no usage"; fail=1; }
expect 0 "-h" "$wine" "$tool" -h
expect 0 "--version" "$wine" "$tool" --version
expect 1 "no arguments" "$wine" "$tool"
expect 1 "unknown option" "$wine" "$tool" -q build a b
expect 1 "missing source" "$wine" "$tool" build missing.txt .
grep -q "missing.txt" err.txt || { echo "FAIL: the message names no path"; fail=1; }

mkdir out
printf 'language 0\n1 fine\nbogus line\n' > bad.txt
expect 2 "bad source" "$wine" "$tool" build bad.txt out
grep -q "bad.txt:3:" err.txt || { echo "FAIL: the bad line is not named"; cat err.txt; fail=1; }
printf 'language 12\n' > badrow.txt
expect 2 "empty language row" "$wine" "$tool" build badrow.txt out
printf 'language 0\n5 a\n5 b\n' > twice.txt
expect 2 "an id given twice" "$wine" "$tool" build twice.txt out

for src in "$data"/*.txt; do
    name=$(basename "$src")
    cp "$src" "$name"
    expect 0 "build $name" "$wine" "$tool" build "$name" out
    file=$(tr -d '\r' < out.txt | sed -n 's/^\(.*\): 1024 strings.*/\1/p' | head -1)
    id=${file##*\\}
    [ -n "$id" ] && [ -f "out/$id" ] || { echo "FAIL: $name built no file"; fail=1; continue; }
    # Every plain string of the source is listed back as written (\n as a line break aside).
    expect 0 "dump $name" "$wine" "$tool" dump "out/$id"
    tr -d '\r' < out.txt > dumped.txt
    grep -E '^[0-9]+ ' "$name" | grep -v ' key=' | grep -v '\\n' | while IFS= read -r line; do
        grep -qxF -- "$line" dumped.txt || { echo "FAIL: $name: '$line' not listed back"; exit 1; }
    done || fail=1
    # An enciphered string cannot be read without its key: it is marked, not shown as text.
    { grep -E '^[0-9]+ key=' "$name" || true; } | while read -r id _; do
        grep -qxF -- "$id (enciphered, unreadable without its key)" dumped.txt ||
            { echo "FAIL: $name: string $id not marked enciphered"; grep "^$id " dumped.txt; exit 1; }
    done || fail=1
done
expect 1 "a rebuild without -f" "$wine" "$tool" build en.txt out
grep -q "exists (use -f to overwrite)" err.txt || { echo "FAIL: the refusal gives no cause"; fail=1; }
expect 0 "a rebuild with -f" "$wine" "$tool" build -f en.txt out

# Enciphered strings of every length are marked; the plain ones beside them are listed.
mkdir keyed
{
    printf 'language 0\n'
    printf '1 key=1 x\n2 key=ff Hi\n3 key=0123456789abcdef A guarded secret of the keep\n'
    printf '4 key=fedcba9876543210 %%num1%% coin[s]\n5 key=42 \xc3\xa9t\xc3\xa9\n6 plain text\n'
    printf '7 key=7777 Velmaris\n8 key=abcdef0 [the] [u]Avelmar\n9 also plain\n'
} > keyed.txt
expect 0 "build keyed.txt" "$wine" "$tool" build keyed.txt keyed
expect 0 "dump keyed" "$wine" "$tool" dump "keyed/$(ls keyed | head -1)"
tr -d '\r' < out.txt > dumped.txt
for id in 1 2 3 4 5 7 8; do
    grep -qxF -- "$id (enciphered, unreadable without its key)" dumped.txt ||
        { echo "FAIL: keyed string $id not marked enciphered"; grep "^$id " dumped.txt; fail=1; }
done
grep -qxF "6 plain text" dumped.txt && grep -qxF "9 also plain" dumped.txt ||
    { echo "FAIL: plain strings beside enciphered ones not listed"; cat dumped.txt; fail=1; }

# Records of code width 0 are empty strings: a file of them lists nothing and is good data.
{ printf '\007\000\000\000\000\000A'; for i in $(seq 1023); do printf '\006\000\000\000\000\000'; done; } > zero
expect 0 "dump of records of width 0" "$wine" "$tool" dump zero
[ "$(tr -d '\r' < out.txt)" = "" ] || { echo "FAIL: records of width 0 listed text"; cat out.txt; fail=1; }

# A damaged string file is bad data.
first=$(ls out | head -1)
head -c 100 "out/$first" > cut
expect 2 "dump of a cut file" "$wine" "$tool" dump cut
exit $fail
