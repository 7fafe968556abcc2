#!/bin/bash
# The table generator's command line: help, version, usage errors, bad data, no overwrite.
set -u
py=$1; gen=$2/ConstGen.py; src=$2/ConstGameData.json
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$py" "$gen" --help > "$tmp/help" && grep -q usage "$tmp/help" || fail "--help"
"$py" "$gen" --version > "$tmp/version" && grep -q ConstGen "$tmp/version" || fail "--version"
"$py" "$gen" >/dev/null 2>&1; [ $? -eq 1 ] || fail "no arguments must exit 1"
"$py" "$gen" --bogus "$src" "$tmp" 2>/dev/null; [ $? -eq 1 ] || fail "unknown option must exit 1"
echo '{"tables": [' > "$tmp/bad.json"
"$py" "$gen" "$tmp/bad.json" "$tmp" 2>"$tmp/err"; [ $? -eq 2 ] || fail "bad JSON must exit 2"
grep -q "bad.json" "$tmp/err" || fail "the message names the source"
echo '{"tables": [{"name": "kX", "type": "uint32_t", "origin": "guess", "values": [1]}]}' > "$tmp/o.json"
"$py" "$gen" "$tmp/o.json" "$tmp" 2>/dev/null; [ $? -eq 2 ] || fail "an unknown origin must exit 2"
echo '{"tables": [{"name": "kX", "type": "uint32_t", "origin": "documented", "values": [-1]}]}' > "$tmp/r.json"
"$py" "$gen" "$tmp/r.json" "$tmp" 2>/dev/null; [ $? -eq 2 ] || fail "a negative u32 must exit 2"
echo '{"tables": [{"name": "kX", "type": "R", "origin": "placeholder", "gen": {"kind": "rows", "count": 2, "fields": [["dice", 6]]}}]}' > "$tmp/f.json"
"$py" "$gen" "$tmp/f.json" "$tmp" 2>/dev/null; [ $? -eq 2 ] || fail "an unknown field operation must exit 2"
echo '{"tables": [{"name": "kX", "type": "R", "origin": "placeholder", "gen": {"kind": "rows", "count": 2, "fields": [1], "fixed": {"2": [1]}}}]}' > "$tmp/x.json"
"$py" "$gen" "$tmp/x.json" "$tmp" 2>/dev/null; [ $? -eq 2 ] || fail "a fixed row outside the table must exit 2"
echo '{"tables": [{"name": "kX", "type": "R", "origin": "placeholder", "gen": {"kind": "rows", "count": 2, "fields": [1, 2], "set": {"1": {"2": 5}}}}]}' > "$tmp/s.json"
"$py" "$gen" "$tmp/s.json" "$tmp" 2>/dev/null; [ $? -eq 2 ] || fail "a set field outside the row must exit 2"
echo '{"tables": [{"name": "kX", "type": "R", "origin": "placeholder", "gen": {"kind": "rows", "count": 2, "fields": [1, ["range", 0, 9]], "set": {"1": {"0": 7}}}}]}' > "$tmp/s.json"
mkdir "$tmp/s" && "$py" "$gen" "$tmp/s.json" "$tmp/s" || fail "set"
grep -q "{1, [0-9]}, {7, [0-9]}" "$tmp/s/ConstGenerated.cpp" || fail "set writes one field of one row"
"$py" "$gen" "$src" "$tmp" || fail "generate"
"$py" "$gen" "$src" "$tmp" 2>/dev/null; [ $? -eq 1 ] || fail "existing output without -f must exit 1"
"$py" "$gen" -f "$src" "$tmp" || fail "-f overwrites"
"$py" "$gen" --check "$src" "$tmp" || fail "--check of fresh output"
echo "// edited" >> "$tmp/ConstGenerated.cpp"
"$py" "$gen" --check "$src" "$tmp" 2>/dev/null; [ $? -eq 1 ] || fail "--check must see an edit"
echo PASS
