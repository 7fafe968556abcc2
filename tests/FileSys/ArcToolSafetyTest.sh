#!/usr/bin/env bash
# The arc tool used as a new user would: it never destroys a file it was not asked to
# replace, reports cut and damaged archives (exit 2) without changing them, refuses stored
# sizes that cannot be right, parses ids strictly, and its results and messages are true.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"
mkdir in
check() { # check NAME WANTED-EXIT COMMAND...: runs the tool, keeps its output in out.txt
    local name=$1 want=$2
    shift 2
    "$wine" "$tool" "$@" > out.txt 2>&1
    local rc=$?
    tr -d '\r' < out.txt > out.tmp && mv out.tmp out.txt
    [ "$rc" -eq "$want" ] || { echo "FAIL: $name: exit code $rc, wanted $want"; cat out.txt; fail=1; }
}
says() { # says NAME TEXT: the last output holds the text
    grep -qF -- "$2" out.txt || { echo "FAIL: $1: output lacks '$2'"; cat out.txt; fail=1; }
}
same() { # same NAME FILE COPY: the file is byte for byte its copy
    cmp -s "$2" "$3" || { echo "FAIL: $1: '$2' was changed"; fail=1; }
}

python3 - <<'PY'
import os, random
random.seed(3)
text = b"".join(b"%d a line of the archive's test data\n" % i for i in range(4000))
for i in range(1, 41):
    open("in/%d" % i, "wb").write(text[: 2000 * i] if i % 2 else os.urandom(1500 * i))
open("in/notes.txt", "w").write("not an id\n")
open("in/007", "w").write("leading zeros\n")
os.mkdir("in/sub")
open("in/sub/41", "w").write("in a subfolder\n")
open("text.txt", "wb").write(b"a user's text file\n" * 400000)
PY

# Help, version and usage errors.
check "help" 0 --help; says "help" "usage: arc create"
check "help of a command" 0 add -h; says "help of a command" "arc add ARCHIVE ID FILE"
check "version" 0 --version; says "version" "arc "
check "no command" 1
check "unknown command" 1 frobnicate x; says "unknown command" "unknown command 'frobnicate'"
check "damage is a test command" 0 --help; says "damage is a test command" "(test command)"

# Creating never replaces a file without -f.
check "create" 0 create arc.dat
cp text.txt text.copy
check "create over a file" 1 create text.txt; says "create over a file" "already exists"
same "create over a file" text.txt text.copy
check "create -f" 0 create -f other.dat
check "create -f over a file" 0 create -f text.txt
cp text.copy text.txt

# add on a file that is not an archive: refused, the file untouched.
check "add to a text file" 2 add text.txt 1 in/1; says "add to a text file" "'text.txt' is not an archive"
same "add to a text file" text.txt text.copy
check "add-dir to a text file" 2 add-dir text.txt in
same "add-dir to a text file" text.txt text.copy

# Strict ids and streams.
for bad in -3 99999999999 0 1x " 1" +1 4294967296; do
    check "id '$bad'" 1 add arc.dat "$bad" in/1; says "id '$bad'" "is not a file id"
done
check "stream 256" 1 add arc.dat 1 in/1 256; says "stream 256" "is not a stream number"
check "largest id" 0 add arc.dat 4294967295 in/1

# Messages name the cause and the path as typed.
check "missing input" 1 add arc.dat 1 in/nothing; says "missing input" "cannot read 'in/nothing': no such file"
check "missing archive" 1 list nothing.dat; says "missing archive" "'nothing.dat': no such file"
check "missing output folder" 1 extract arc.dat 4294967295 nowhere/x
says "missing output folder" "'nowhere/x': the output folder does not exist"

# add-dir names what it skipped and fails when nothing is added.
check "add-dir" 0 add-dir arc.dat in; says "add-dir" "added 40 files"
says "add-dir" "skipped 'in\\notes.txt'"; says "add-dir" "skipped 'in\\007'"; says "add-dir" "skipped 'in\\sub'"
mkdir empty
cp arc.dat arc.copy
check "add-dir of nothing" 1 add-dir arc.dat empty; says "add-dir of nothing" "nothing added"
same "add-dir of nothing" arc.dat arc.copy
check "add-dir of nothing to a new archive" 1 add-dir new.dat empty
[ -e new.dat ] && { echo "FAIL: add-dir of nothing made an archive"; fail=1; }

# extract-all counts what it wrote and never replaces a file without -f.
mkdir out
check "extract-all" 0 extract-all arc.dat out; says "extract-all" "wrote 41 of 41 files"
for i in $(seq 1 40); do cmp -s "in/$i" "out/$i" || { echo "FAIL: extract-all of $i"; fail=1; }; done
echo changed > out/5
check "extract-all over files" 1 extract-all arc.dat out; says "extract-all over files" "wrote 0 of 41 files"
grep -qx changed out/5 || { echo "FAIL: extract-all replaced a file without -f"; fail=1; }
check "extract-all -f" 0 extract-all -f arc.dat out; says "extract-all -f" "wrote 41 of 41 files"
cmp -s in/5 out/5 || { echo "FAIL: extract-all -f of 5"; fail=1; }
check "extract over a file" 1 extract arc.dat 3 out/5; says "extract over a file" "already exists"
check "extract of an absent id" 1 extract arc.dat 999 x999; says "extract of an absent id" "is not in 'arc.dat'"

# A cut archive: verify, list and extract report it (exit 2) and leave the bytes alone.
size=$(stat -c %s arc.dat)
for cut in $((size / 2)) 5000; do
    head -c "$cut" arc.dat > cut.dat
    cp cut.dat cut.copy
    check "verify of a cut archive ($cut)" 2 verify cut.dat; says "verify of a cut archive ($cut)" "is damaged: it is cut short"
    grep -qx ok out.txt && { echo "FAIL: verify said ok for a cut archive"; fail=1; }
    check "list of a cut archive ($cut)" 2 list cut.dat
    check "extract of a cut archive ($cut)" 2 extract cut.dat 1 cut1
    check "extract-all of a cut archive ($cut)" 2 extract-all cut.dat cutout
    same "read-only commands on a cut archive ($cut)" cut.dat cut.copy
    rm -rf cutout cut1
done
# A writing command repairs it.
check "add repairs a cut archive" 0 add cut.dat 77 in/1; says "add repairs a cut archive" "repairing 'cut.dat'"
check "verify after the repair" 0 verify cut.dat; says "verify after the repair" "ok"

# A stored stream whose tag list claims a content size its body cannot expand to.
check "small archive" 0 create claim.dat
printf 'abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc' > abc.txt
check "add packed" 0 add claim.dat 9 abc.txt
check "add kept" 0 add claim.dat 10 in/2
python3 - <<'PY'
import struct, zlib
f = bytearray(open("claim.dat", "rb").read())
mft_off, mft_size = struct.unpack_from("<QI", f, 16)
count = mft_size // 24
for n in range(16, count):
    off, size, tag, flags, stream, nxt, crc = struct.unpack_from("<QIHBBII", f, mft_off + 24 * n)
    if flags & 1 and tag == 8:
        struct.pack_into("<I", f, off + size - 4, 0x7FFFFFEF)
        struct.pack_into("<I", f, mft_off + 24 * n + 20, zlib.crc32(bytes(f[off:off + size])))
mft = bytes(f[mft_off:mft_off + mft_size])
struct.pack_into("<I", f, mft_off + 3 * 24 + 20, zlib.crc32(mft[96:], zlib.crc32(mft[:72])))
open("claim.dat", "wb").write(f)
PY
cp claim.dat claim.copy
check "verify of a false size" 2 verify claim.dat; says "verify of a false size" "damaged 9 0"
check "extract of a false size" 2 extract claim.dat 9 claim9; says "extract of a false size" "is damaged"
check "extract beside a false size" 0 extract claim.dat 10 claim10
cmp -s in/2 claim10 || { echo "FAIL: the other stream beside a false size"; fail=1; }
same "reading a false size" claim.dat claim.copy

exit $fail
