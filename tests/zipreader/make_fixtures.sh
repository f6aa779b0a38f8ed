#!/usr/bin/env bash
# Writes the zip reader tests' archives with the real tools whose output the readers must
# read (Info-ZIP zip, 7-Zip, bsdtar, CMake, Python's zipfile) into data/, from the files in
# data/content. Run it again only to add an archive: the tests compare every entry with the
# content files. Needs zip, p7zip-full, libarchive-tools, cmake, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/data
content=$out/content
mkdir -p "$content/sub"

# The content, made once: bytes that do not compress, text that does, an empty file, a
# name with accents and a file in a folder.
if [ ! -f "$content/prog.exe" ]; then
  python3 - "$content" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(20261213)
open(f"{d}/prog.exe", "wb").write(bytes(r.getrandbits(8) for _ in range(10000)))
words = ["modulo ", "versao ", "cliente ", "nota ", "fiscal ", "produto ", "\r\n", "valor=", "123 "]
open(f"{d}/leia.txt", "w", newline="").write("".join(r.choice(words) for _ in range(6000)))
open(f"{d}/vazio.txt", "w").close()
open(f"{d}/Configuração.ini", "w", newline="").write("[NUV]\r\nCAMINHO=C:\\NUV\\Dados.fdb\r\n")
open(f"{d}/sub/fundo.txt", "w", newline="").write("fundo\n" * 50)
PY
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$content"/. "$work"/
cd "$work"
files=(prog.exe leia.txt vazio.txt sub/fundo.txt)

rm -f "$out"/*.zip
zip -q -X "$out/infozip.zip" "${files[@]}"
zip -q -X -0 "$out/infozip-stored.zip" "${files[@]}"
zip -q -X - "${files[@]}" > "$out/infozip-pipe.zip"                 # data descriptors
zip -q -X -fz "$out/infozip-zip64.zip" "${files[@]}"               # ZIP64 fields and end records
zip -q -X "$out/infozip-utf8-name.zip" 'Configuração.ini'          # UTF-8, flagged
LC_ALL=C bsdtar --format zip -cf "$out/bsdtar-utf8-unflagged.zip" 'Configuração.ini'   # UTF-8 bytes, no flag
# The same name in code page 850, as archivers on Windows write it (no flag).
cp 'Configuração.ini' "$(printf 'Configura\x87\xc6o.ini')"
LC_ALL=C zip -q -X "$out/infozip-cp850-name.zip" "$(printf 'Configura\x87\xc6o.ini')"
echo "comentário do módulo" | zip -q -X -z "$out/infozip-comment.zip" prog.exe leia.txt
zip -q -X -P senha "$out/infozip-encrypted.zip" prog.exe leia.txt
# A self-extractor: a program in front of the archive, offsets adjusted by zip -A.
head -c 4096 /bin/sh > "$out/infozip-sfx.zip" && cat "$out/infozip.zip" >> "$out/infozip-sfx.zip"
zip -q -A "$out/infozip-sfx.zip"
7z a -tzip -bso0 -bsp0 "$out/7z.zip" "${files[@]}"
LC_ALL=C 7z a -tzip -bso0 -bsp0 "$out/7z-cp850-name.zip" "$(printf 'Configura\x87\xc6o.ini')"
7z a -tzip -bso0 -bsp0 -mcu=on "$out/7z-utf8-name.zip" 'Configuração.ini'   # flagged UTF-8
7z a -tzip -bso0 -bsp0 -mm=BZip2 "$out/7z-bzip2.zip" leia.txt
7z a -tzip -bso0 -bsp0 -mm=Deflate64 "$out/7z-deflate64.zip" leia.txt
7z a -tzip -bso0 -bsp0 -mm=LZMA "$out/7z-lzma.zip" leia.txt
7z a -tzip -bso0 -bsp0 -psenha -mem=AES256 "$out/7z-aes.zip" leia.txt
bsdtar --format zip -cf "$out/bsdtar.zip" "${files[@]}"
bsdtar --format zip --options zip:zip64 -cf "$out/bsdtar-zip64.zip" "${files[@]}"
cmake -E tar cf "$out/cmake.zip" --format=zip "${files[@]}"
python3 - "$out" <<'PY'
import sys, zipfile as z
out = sys.argv[1]
files = ["prog.exe", "leia.txt", "vazio.txt", "sub/fundo.txt", "Configuração.ini"]
with z.ZipFile(f"{out}/python.zip", "w", z.ZIP_DEFLATED) as f:   # names flagged UTF-8
    for n in files:
        f.write(n)
# ZIP64 local and central fields on every entry, written as a stream.
with z.ZipFile(f"{out}/python-zip64.zip", "w", z.ZIP_DEFLATED) as f:
    for n in files:
        with open(n, "rb") as src, f.open(n, "w", force_zip64=True) as dst:
            dst.write(src.read())
# A comment that holds an end-of-directory signature of its own.
with z.ZipFile(f"{out}/python-tricky-comment.zip", "w", z.ZIP_DEFLATED) as f:
    f.write("leia.txt")
    f.comment = b"PK\x05\x06" + b"\x00" * 18 + b" falso fim"
PY
ls -l "$out"
