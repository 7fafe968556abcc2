#!/usr/bin/env bash
# uiart: a description builds one file per content file id into a folder, and each file dumps
# back as a description of the same size, format and solid rectangles (text files as they
# are); the dump builds again to the same bytes. Usage and file errors exit 1, a malformed
# description exits 2 with its line, a second build without -f changes nothing.
set -uo pipefail
tool=$1
source "$(dirname "$0")/../support/HvToolTest.sh"

cat > desc.txt <<'TXT'
# three numbered cells of an image list
texture 134733 64 16 ARGB8888
  cells 16 16 FFFF0000 FF00FF00 FF0000FF
end
# a nine-slice frame: border and body told apart
texture 143005 32 32 RGB565
  fill FF00FF00
  border 4 FFFFFF00
end
texture 99 8 8 DXT5
  fill 80FF0000
end
text 77 EOF
[Form]
Child0 = 0 0 100 20
EOF
text16 78 END
Grüße
END
TXT

run 0 --version; says "uiart "
run 0 -h; says "usage: uiart build"
run 1
run 1 build desc.txt
run 1 other desc.txt out
run 1 build missing.txt out; says "'missing.txt'"
mkdir out
run 0 build desc.txt out
for id in 134733 143005 99 77 78; do [ -f "out/$id" ] || { echo "FAIL: out/$id was not written"; fail=1; }; done
[ "$(ls out | wc -l)" = 5 ] || { echo "FAIL: other files in the folder"; ls out; fail=1; }

run 0 dump out/134733
for line in "texture 134733 64 16 ARGB8888" "rect 0 0 16 16 FFFF0000" "rect 16 0 16 16 FF00FF00" \
            "rect 32 0 16 16 FF0000FF" "rect 48 0 16 16 00000000"; do says "$line"; done
run 0 dump out/143005
for line in "texture 143005 32 32 RGB565" "rect 0 0 32 4 FFFFFF00" "rect 4 4 24 24 FF00FF00"; do says "$line"; done
run 0 dump out/99; says "texture 99 8 8 DXT5"
run 0 dump out/77; says "Child0 = 0 0 100 20"
cmp -s <(printf '[Form]\r\nChild0 = 0 0 100 20\r\n') out/77 || { echo "FAIL: the text file is not verbatim"; fail=1; }
# UTF-16 after the byte-order mark, dumped back as UTF-8.
cmp -s <(printf '\xff\xfeG\0r\0\xfc\0\xdf\0e\0\r\0\n\0') out/78 || { echo "FAIL: the UTF-16 text is not as described"; fail=1; }
run 0 dump out/78; says "text16 78 END"; says "Grüße"

# The dump is a description: built again, it gives the same bytes.
"$wine" "$tool" dump out/143005 > again.txt 2>/dev/null
"$wine" "$tool" dump out/77 | tr -d '\r' >> again.txt 2>/dev/null
mkdir out2
run 0 build again.txt out2
cmp -s out/143005 out2/143005 || { echo "FAIL: the dumped texture builds to other bytes"; fail=1; }
cmp -s out/77 out2/77 || { echo "FAIL: the dumped text builds to other bytes"; fail=1; }
"$wine" "$tool" dump out/78 | tr -d '\r' > again16.txt 2>/dev/null
mkdir out3
run 0 build again16.txt out3
cmp -s out/78 out3/78 || { echo "FAIL: the dumped UTF-16 text builds to other bytes"; fail=1; }

# A second build without -f exits 1 and changes nothing; with -f it replaces.
sed 's/FFFF0000/FF112233/' desc.txt > desc2.txt
before=$(md5sum out/134733)
run 1 build desc2.txt out; says "it already exists"
[ "$(md5sum out/134733)" = "$before" ] || { echo "FAIL: a refused build changed a file"; fail=1; }
run 0 build -f desc2.txt out
run 0 dump out/134733; says "rect 0 0 16 16 FF112233"

# Malformed descriptions: exit 2 with the line, nothing written.
bad() { # bad LINE-TEXT EXPECTED-MESSAGE DESCRIPTION...
    local want=$1
    shift
    printf '%b' "$1" > bad.txt
    rm -rf badout && mkdir badout
    run 2 build bad.txt badout; says "$want"
    [ -z "$(ls badout)" ] || { echo "FAIL: a refused description wrote files"; fail=1; }
}
bad "line 1: the texture size 48 x 16 is not a power of two" 'texture 5 48 16 ARGB8888\nend\n'
bad "line 3: the rectangle is empty or leaves the texture" 'texture 5 16 16 ARGB8888\n fill FF000000\n rect 8 8 9 1 FF000000\nend\n'
bad "line 2: the cells do not fit" 'texture 5 32 16 ARGB8888\n cells 16 16 FF000000 FF000000 FF000000\nend\n'
bad "line 2: bad colour 'red'" 'texture 5 16 16 ARGB8888\n fill red\nend\n'
bad "line 4: file id 5 is described twice" 'texture 5 16 16 ARGB8888\nend\n\ntext 5 X\nX\n'
bad "line 1: bad file id '..'" 'texture .. 16 16 ARGB8888\nend\n'
bad "line 1: bad file id '0'" 'text 0 X\nX\n'
bad "line 1: the texture has no 'end'" 'texture 5 16 16 ARGB8888\n'
bad "line 1: the text has no closing line 'X'" 'text 5 X\nabc\n'
bad "line 1: unknown or unwritable format 'P8'" 'texture 5 16 16 P8\nend\n'
bad "line 2: unknown statement 'circle'" 'texture 5 16 16 ARGB8888\n circle 1\nend\n'

printf 'not a texture at all\x01' > plain.bin
run 0 dump plain.bin; says "text 0 END"
printf 'DDS junk' > junk.dds
run 2 dump junk.dds; says "'junk.dds' is not a readable texture"
exit $fail
