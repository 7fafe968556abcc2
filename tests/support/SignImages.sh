#!/usr/bin/env bash
# Test fixture: makes two code-signing certificates with openssl (the publisher the settings
# name, and someone else) and signs a program with osslsigncode in the forms the signature
# tests need. Usage: SignImages.sh OUTDIR IMAGE
#   OUTDIR/signed.exe    signed by the publisher
#   OUTDIR/other.exe     signed by another certificate
#   OUTDIR/unsigned.exe  the image as built
#   OUTDIR/tampered.exe  signed by the publisher, then one byte of code changed
set -euo pipefail
out=$1
image=$2
publisher="Torvelin Code Signing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

make_cert() { # name, common name
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$work/$1.key" -out "$work/$1.crt" 2>/dev/null
}
sign() { # name, input, output
    rm -f "$3"
    osslsigncode sign -certs "$work/$1.crt" -key "$work/$1.key" -h sha256 -in "$2" -out "$3" >/dev/null
}

make_cert publisher "$publisher"
make_cert other "Someone Else"
cp "$image" "$out/unsigned.exe"
sign publisher "$image" "$out/signed.exe"
sign other "$image" "$out/other.exe"
cp "$out/signed.exe" "$out/tampered.exe"
# Flip one byte inside the first section (file offset 1100 lies past the PE headers).
python3 - "$out/tampered.exe" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, "rb").read())
data[1100] ^= 0xFF
open(p, "wb").write(bytes(data))
PY
echo "signed images in $out"
