#!/usr/bin/env bash
# svc cine: a described cinematic script builds to bytes that dump back to the same description;
# a stream cut inside an event dumps the events before the cut and exits with 2.
# svc reconnect: a record built from a description dumps back field by field; records from
# another build, stale, damaged or cut are refused with exit code 2; usage and file errors exit
# 1; an existing output is replaced only with -f.
# svc summary: summaries of versions 3 to 6 build from a description and dump as the reader
# sees them (older versions converted); summaries the reader refuses exit with 2.
# svc idlist: ids encode to the manifests' list form and decode back; a cut list exits with 2.
# svc mcache: a manifest cache builds (in a file or as file 5 of an archive) and dumps back;
# files the client would replace by an empty cache exit with 2.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

cat > desc.txt <<'TXT'
# a resumable map
key = 0x11223344
map = 10
resume = 1
address = 0200235a7f000001000000000000000000000000000000aa
value = 85
play = 1
character = c0c1c2c3c4c5c6c7c8c9cacbcccdcecf
minutes = 5000
build = 36850
TXT

run 0 --version; says "svc "
run 0 -h; says "usage: svc reconnect"
run 1
run 1 reconnect
run 1 other write desc.txt rec.bin
run 0 reconnect write desc.txt rec.bin
[ "$(stat -c %s rec.bin)" = 73 ] || { echo "FAIL: the record is not 73 bytes"; fail=1; }
run 1 reconnect write desc.txt rec.bin; says "'rec.bin'"
run 0 reconnect write -f desc.txt rec.bin

run 0 reconnect dump -b 36850 -m 5004 rec.bin
for line in "version 1" "build 36850" "key 287454020" "map 10" "resume 1" \
            "address 0200235a7f000001000000000000000000000000000000aa" "value 85" "play 1" \
            "character c0c1c2c3c4c5c6c7c8c9cacbcccdcecf" "minutes 5000 (age 4)"; do
    says "$line"
done
run 2 reconnect dump -b 36851 -m 5004 rec.bin; says "written by another build"
run 2 reconnect dump -b 36850 -m 5011 rec.bin; says "too old"
run 2 reconnect dump -b 36850 -m 4999 rec.bin; says "too old or from the future"
head -c 72 rec.bin > cut.bin
run 2 reconnect dump -b 36850 -m 5000 cut.bin; says "'cut.bin'"
python3 -c "
b = bytearray(open('rec.bin','rb').read()); b[7] ^= 1; open('bad.bin','wb').write(b)"
run 2 reconnect dump -b 36850 -m 5000 bad.bin; says "CRC does not match"
run 1 reconnect dump -b 36850 -m 5000 missing.bin; says "'missing.bin'"
run 1 reconnect dump -b x rec.bin

printf 'key = 1\nmap = ten\n' > broken.txt
run 2 reconnect write broken.txt out.bin; says "'broken.txt' line 2"
[ ! -e out.bin ] || { echo "FAIL: a refused description left an output"; fail=1; }
printf 'key = 1\n' > short.txt
run 2 reconnect write short.txt out.bin; says "the field map is missing"

# File 11 of an archive: protected, so the key is not readable in the archive's bytes.
run 0 reconnect write -a desc.txt store.arc
run 1 reconnect write -a desc.txt store.arc; says "use -f"
run 0 reconnect write -a -f desc.txt store.arc
if python3 -c "import sys; sys.exit(0 if bytes.fromhex('44332211') in open('store.arc','rb').read() else 1)"; then
    echo "FAIL: the key is readable in the archive"; fail=1
fi
run 0 reconnect dump -a -b 36850 -m 5001 store.arc; says "key 287454020"
head -c 3000 /dev/urandom > junk.arc
run 2 reconnect dump -a -b 36850 -m 5001 junk.arc; says "'junk.arc'"
run 1 reconnect dump -a -b 36850 -m 5001 nowhere.arc; says "'nowhere.arc'"
# Cinematic scripts.
cat > cine.txt <<'TXT'
format 1
23 group=1 segment=1 time=0 A=500 B=-170 C=-20 D=8
34 group=0 segment=1 time=100 A="a \"b\" \u0101" B=5
9 A=4 B=-100 C=200
90 group=1 segment=1 time=250 A=3
TXT
run 0 cine build cine.txt cine.bin
[ "$(stat -c %s cine.bin)" = 56 ] || { echo "FAIL: the cinematic script is not 56 bytes"; fail=1; }
run 1 cine build cine.txt cine.bin; says "'cine.bin'"
run 0 cine dump cine.bin
grep -v '^#' out.txt | tr -d '\r' > back.txt
cmp -s back.txt cine.txt || { echo "FAIL: the dump differs from the description"; diff back.txt cine.txt; fail=1; }
says "# segment 1: first 0 count 3"
says "# pool 0: \"a \\\"b\\\" \\u0101\""
head -c 55 cine.bin > cut.bin
run 2 cine dump cut.bin; says "cut off"; says "34 group=0 segment=1"
if grep -q "^90 " out.txt; then echo "FAIL: the cut event was dumped"; fail=1; fi
printf 'format 0\n2 segment=0 time=0\n' > badop.txt
run 2 cine build badop.txt x.bin; says "'badop.txt' line 2"
printf '\000\002' > badop.bin
run 2 cine dump badop.bin; says "no description"
run 1 cine dump nowhere.bin; says "'nowhere.bin'"
run 1 cine dump
run 1 cine convert cine.txt
# Character summaries.
cat > sum6.txt <<'TXT'
w0 = 0x00700000
w1 = 9
w6 = 2
w7 = 300
w12 = 400
w17 = 5
w22 = 31
w27 = 1
TXT
run 0 summary build sum6.txt sum6.bin
[ "$(stat -c %s sum6.bin)" = 47 ] || { echo "FAIL: the version-6 summary is not 47 bytes"; fail=1; }
run 1 summary build sum6.txt sum6.bin; says "'sum6.bin'"
run 0 summary dump sum6.bin
for line in "version 6" "converted 0" "w0 = 7340032" "w1 = 9" "w6 = 2" "w7 = 300" "w12 = 400" "w17 = 5" \
            "w22 = 31" "w27 = 1"; do
    says "$line"
done
{ echo "version 3"; cat sum6.txt; } > sum3.txt
run 0 summary build sum3.txt sum3.bin
[ "$(stat -c %s sum3.bin)" = 45 ] || { echo "FAIL: the version-3 summary is not 45 bytes"; fail=1; }
run 0 summary dump sum3.bin
for line in "version 3" "converted 1" "w1 = 2" "w7 = 300" "w17 = 0" "w22 = 0" "w27 = 1"; do says "$line"; done
head -c 36 sum3.bin > cut3.bin
run 2 summary dump cut3.bin; says "'cut3.bin'"
printf 'version 7\n' > badver.txt
run 2 summary build badver.txt x.bin; says "'badver.txt' line 1"
printf 'w6 = 6\n' > badn.txt
run 2 summary build badn.txt x.bin; says "'badn.txt'"
run 1 summary dump nowhere.bin; says "'nowhere.bin'"
run 1 summary dump
# Encoded id lists.
printf '10 11 265\n520 70520\n' > ids.txt
run 0 idlist encode ids.txt ids.bin
[ "$(od -An -tx1 ids.bin | tr -d ' \n')" = "05000a00000000fdfe0000ff70110100" ] || { echo "FAIL: the encoded list differs"; fail=1; }
run 1 idlist encode ids.txt ids.bin; says "'ids.bin'"
run 0 idlist decode ids.bin
[ "$(tr -d '\r' < out.txt | tr '\n' ' ')" = "10 11 265 520 70520 " ] || { echo "FAIL: the decoded list differs"; fail=1; }
head -c 14 ids.bin > cutids.bin
run 2 idlist decode cutids.bin; says "'cutids.bin'"
printf '10 x\n' > badids.txt
run 2 idlist encode badids.txt x.bin; says "'badids.txt'"
run 1 idlist decode nowhere.bin; says "'nowhere.bin'"
# Manifest caches.
cat > cache.txt <<'TXT'
time = 134114976000000000
m0 = 4 current
m9 = 12
m876 = 4294967295 current
TXT
run 0 mcache build cache.txt cache.bin
[ "$(stat -c %s cache.bin)" = 3661 ] || { echo "FAIL: the cache file is not 3661 bytes"; fail=1; }
run 1 mcache build cache.txt cache.bin; says "'cache.bin'"
run 0 mcache dump cache.bin
tr -d '\r' < out.txt > back.txt
grep -v '^#' cache.txt | cmp -s - back.txt || { echo "FAIL: the dump differs from the description"; diff back.txt cache.txt; fail=1; }
run 0 mcache build -a cache.txt cache.arc
run 1 mcache build -a cache.txt cache.arc; says "use -f"
run 0 mcache build -a -f cache.txt cache.arc
run 0 mcache dump -a cache.arc; says "m876 = 4294967295 current"
run 2 mcache dump -a store.arc; says "no file 5"
head -c 3600 cache.bin > cutcache.bin
run 2 mcache dump cutcache.bin; says "'cutcache.bin'"
python3 -c "
b = bytearray(open('cache.bin','rb').read()); b[4] = 3; open('type3.bin','wb').write(b)"
run 2 mcache dump type3.bin; says "not a manifest cache"
printf 'm877 = 1\n' > badmap.txt
run 2 mcache build badmap.txt x.bin; says "'badmap.txt' line 1"
printf 'm1 = 1 later\n' > badmark.txt
run 2 mcache build badmark.txt x.bin; says "'badmark.txt' line 1"
run 1 mcache dump nowhere.bin; says "'nowhere.bin'"
run 1 mcache dump
# Template codes.
printf 'skill\nprimary 1\n' > sk.txt
run 0 template encode sk.txt sk.code
[ "$(cat sk.code)" = "OQAAAAAAAAAAAAAA" ] || { echo "FAIL: the skill code differs"; fail=1; }
run 1 template encode sk.txt sk.code; says "'sk.code'"
run 0 template decode sk.code
for line in "skill" "primary 1" "secondary 0" "skills 0 0 0 0 0 0 0 0" "result 3"; do says "$line"; done
printf 'equipment\n# one item\nitem 0 5 0\n' > eq.txt
run 0 template encode eq.txt eq.code
[ "$(cat eq.code)" = "PkZQBAA" ] || { echo "FAIL: the equipment code differs"; fail=1; }
printf 'PkZQBAA and a comment\r\n' > eqtail.code
run 0 template decode eqtail.code
for line in "equipment" "item 0 5 0" "result 3"; do says "$line"; done
printf 'equipment\nitem 4 339 1 389 0 17\n' > dye1.txt
run 0 template encode dye1.txt dye1.code
run 2 template decode dye1.code; says "result 0"
printf 'eQAAAAAAAAAAAAAA' > v1.code
run 2 template decode v1.code; says "'v1.code'"
printf 'skill\nprimary 11\n' > badsk.txt
run 2 template encode badsk.txt x.code; says "'badsk.txt' line 2"
printf 'recipe\n' > badkind.txt
run 2 template encode badkind.txt x.code; says "'badkind.txt' line 1"
run 1 template decode nowhere.code; says "'nowhere.code'"
run 1 template decode
exit $fail
