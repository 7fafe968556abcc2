#!/usr/bin/env bash
# world build / dump: a description of three files, two depending on the third, builds a world
# whose dump gives the same families and dependencies back with distinct version ids and check
# values that match the files; the table (one version file) lists the manifest's first id as
# depending on every family. Without -f a second build exits 1 and changes nothing; with -f it
# replaces the world and removes versions it no longer has. Bad descriptions exit 2 with the
# line; usage and file errors exit 1; a damaged world dumps with exit 2.
# world account: the stored account holds the e-mail, a 16-byte salt, the iteration count, the
# PBKDF2-HMAC-SHA-256 key that Python's own derivation gives for the password, and the summaries;
# no byte sequence of the password (plain, UTF-16 or hex); a new salt each time, whose key is the
# password's again; refusals as above.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

mkdir src
printf 'strings of the world\n' > src/strings.txt
printf 'a form\n' > src/form.bin
printf 'a font\n' > src/font.bin
cat > src/world.desc <<'TXT'
# three files; the form and the strings need the font
96337  form.bin     0x1234
0x1234 font.bin
777    strings.txt  4660   # 4660 is 0x1234
TXT

run 0 --version; says "world "
run 0 -h; says "usage: world build"
run 1
run 1 build src/world.desc
run 1 other src/world.desc out
run 1 build -x src/world.desc out
run 0 build src/world.desc out
run 0 dump out
says "96337 form.bin 4660"
says "4660 font.bin "
says "777 strings.txt 4660"
says "# root 8292 version"
# Distinct version ids, none of them a family id, all below 0x80000000, each a file.
versions=$(grep -o 'version [0-9]*' out.txt | awk '{print $2}')
[ "$(echo "$versions" | sort -u | wc -l)" = 5 ] || { echo "FAIL: the versions are not 5 distinct ids: $versions"; fail=1; }
for v in $versions; do
    [ "$v" -lt 2147483648 ] && [ "$v" != 96337 ] && [ "$v" != 4660 ] && [ "$v" != 777 ] ||
        { echo "FAIL: version $v is no valid version id"; fail=1; }
    [ -f "out/$v" ] || { echo "FAIL: no file for version $v"; fail=1; }
done
grep -q "^program 379755$" out/world.txt || { echo "FAIL: world.txt announces another program"; cat out/world.txt; fail=1; }
cmp -s out/"$(awk '$1=="file" && $2==777 {print $3}' out/world.txt)" src/strings.txt ||
    { echo "FAIL: the version file of 777 is not the source's bytes"; fail=1; }
# The table: format 0, four records, the root depending on all three families.
python3 - "out/$(awk '$1=="table" {print $2}' out/world.txt)" <<'PY' || fail=1
import struct, sys
w = struct.unpack('<%dI' % (len(open(sys.argv[1], 'rb').read()) // 4), open(sys.argv[1], 'rb').read())
assert w[0] == 0, w
recs, i = {}, 1
while i < len(w):
    j = w.index(0, i + 2)
    recs[w[i + 1]] = list(w[i + 2:j]); i = j + 1
assert recs == {96337: [4660], 4660: [], 777: [4660], 8292: [96337, 4660, 777]}, recs
PY

# No replacement without -f: the world stays as it was.
before=$(ls -l --time-style=+%s.%N out | md5sum)
printf 'changed\n' > src/font.bin
run 1 build src/world.desc out; says "'out/world.txt'"
[ "$(ls -l --time-style=+%s.%N out | md5sum)" = "$before" ] || { echo "FAIL: a refused build changed the world"; fail=1; }
old=$(awk '$1=="file" && $2==4660 {print $3}' out/world.txt)
run 0 build -f src/world.desc out
new=$(awk '$1=="file" && $2==4660 {print $3}' out/world.txt)
[ "$old" != "$new" ] && [ ! -e "out/$old" ] && [ -f "out/$new" ] ||
    { echo "FAIL: a changed file keeps its version, or the old version stays ($old, $new)"; fail=1; }
run 0 dump out

# Bad descriptions: exit 2 with the line, nothing written.
bad() { # bad TEXT WORDS
    printf '%b' "$1" > src/bad.desc
    run 2 build src/bad.desc badout; says "$2"
    [ ! -e badout ] || { echo "FAIL: a refused description left an output"; rm -rf badout; fail=1; }
}
bad '96337 form.bin\n96337 font.bin\n' "line 2: family 96337 is already named on line 1"
bad '96337 form.bin 55\n' "depends on 55, which the world lacks"
bad '1 form.bin 2\n2 font.bin 1\n' "circle"
bad '4097 form.bin\n' "reserved"
bad '8292 form.bin\n' "first id"
bad 'ten form.bin\n' "line 1: 'ten' is no family id"
bad '5\n' "needs a family id and a file"
bad '# nothing\n' "names no file"
: > src/empty.bin
bad '5 empty.bin\n' "is empty"
printf '5 missing.bin\n' > src/bad.desc
run 1 build src/bad.desc badout; says "'src/missing.bin'"
run 1 build src/none.desc badout; says "'src/none.desc'"

# A damaged world: a version file that fails its check value, a missing world.
v=$(awk '$1=="file" && $2==777 {print $3}' out/world.txt)
printf 'X' >> "out/$v"
run 2 dump out; says "does not match its check value"
run 1 dump nowhere; says "'nowhere/world.txt'"

# The local account.
mkdir acct
printf '\001\002summary one' > acct/one.sum
printf '\003summary two' > acct/two.sum
cat > acct/Account.txt <<'TXT'
email tester@example.test
password Sesame-Bright7
iterations 12000
licence 17
character Ilvara one.sum 0x4D00   # first
character Old_Brann two.sum 19712
TXT
run 0 account acct/Account.txt stored.txt
grep -qF "Sesame-Bright7" stored.txt && { echo "FAIL: the stored account holds the password"; fail=1; }
python3 - stored.txt Sesame-Bright7 <<'PY2' || fail=1
import hashlib, sys
text = open(sys.argv[1], 'rb').read()
pw = sys.argv[2].encode()
for form in (pw, sys.argv[2].encode('utf-16-le'), pw.hex().encode(), pw.hex().upper().encode()):
    assert form not in text, 'the password is in the stored account'
items = {}
chars = []
for line in text.decode().splitlines():
    w = line.split('#')[0].split()
    if not w: continue
    if w[0] == 'character': chars.append(w[1:])
    else: items[w[0]] = w[1]
assert items['email'] == 'tester@example.test' and items['licence'] == '17', items
salt = bytes.fromhex(items['salt'])
assert len(salt) == 16 and int(items['iterations']) == 12000, items
assert bytes.fromhex(items['key']) == hashlib.pbkdf2_hmac('sha256', pw, salt, 12000), 'the key is not the password\'s'
assert chars == [['Ilvara', str(0x4D00), b'\x01\x02summary one'.hex()], ['Old_Brann', '19712', b'\x03summary two'.hex()]], chars
PY2
salt1=$(awk '$1 == "salt" {print $2}' stored.txt)
run 1 account acct/Account.txt stored.txt; says "'stored.txt'"
run 0 account -f acct/Account.txt stored.txt
[ "$(awk '$1 == "salt" {print $2}' stored.txt)" != "$salt1" ] || { echo "FAIL: a second account has the same salt"; fail=1; }
# The new salt's key is the password's again.
python3 - stored.txt Sesame-Bright7 <<'PY3' || fail=1
import hashlib, sys
items = dict(w[:2] for w in (l.split('#')[0].split() for l in open(sys.argv[1])) if len(w) >= 2 and w[0] != 'character')
salt, n = bytes.fromhex(items['salt']), int(items['iterations'])
assert bytes.fromhex(items['key']) == hashlib.pbkdf2_hmac('sha256', sys.argv[2].encode(), salt, n), 'the second key is not the password\'s'
PY3
badacct() { # badacct CODE TEXT WORDS
    printf '%b' "$2" > acct/bad.txt
    run "$1" account acct/bad.txt badstored.txt; says "$3"
    [ ! -e badstored.txt ] || { echo "FAIL: a refused account left an output"; rm -f badstored.txt; fail=1; }
}
ok='email a@b.test\npassword Sesame-Bright7\n'
badacct 2 "${ok}iterations 9999\ncharacter A one.sum 1\n" "'acct/bad.txt' line 3"
badacct 2 "${ok}character A one.sum 1\ncharacter A two.sum 1\n" "a second character of that name"
badacct 2 "email a@b.test\npassword short\ncharacter A one.sum 1\n" "line 2"
badacct 2 "${ok}" "lacks the e-mail, the password or a character"
badacct 2 "${ok}character A one.sum 1\nhello\n" "line 4"
head -c 65 /dev/zero > acct/big.sum
badacct 2 "${ok}character A big.sum 1\n" "1 to 64 bytes"
badacct 1 "${ok}character A missing.sum 1\n" "'acct/missing.sum'"
run 1 account acct/none.txt x.txt; says "'acct/none.txt'"
run 1 account acct/Account.txt
exit $fail
