#!/usr/bin/env bash
# Writes the zip fuzzer's seed archives with the real tools whose output the installer must
# read (Info-ZIP zip, 7-Zip, bsdtar, CMake, Python's zipfile) into fuzz/seeds/zip.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/seeds/zip
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'programa\r\n' > prog.exe
printf 'texto texto texto texto texto texto\n' > leia.txt
printf 'ini\n' > 'Configuração.ini'
mkdir sub && printf 'fundo\n' > sub/fundo.txt

zip -q -X "$out/infozip.zip" prog.exe leia.txt sub/fundo.txt
zip -q -X - prog.exe leia.txt > "$out/infozip-pipe.zip"
zip -q -X -fd "$out/infozip-fd.zip" prog.exe leia.txt
zip -q -X -fz "$out/infozip-zip64.zip" prog.exe leia.txt
zip -q -X -P senha "$out/infozip-encrypted.zip" prog.exe
zip -q -X "$out/infozip-utf8-name.zip" 'Configuração.ini'
7z a -tzip -bso0 "$out/7z-deflate.zip" prog.exe leia.txt
7z a -tzip -bso0 -mcp=850 "$out/7z-cp850-name.zip" 'Configuração.ini'
7z a -tzip -bso0 -mm=Deflate64 "$out/7z-deflate64.zip" leia.txt
7z a -tzip -bso0 -mm=LZMA "$out/7z-lzma.zip" leia.txt
bsdtar --format zip -cf "$out/bsdtar.zip" prog.exe leia.txt
cmake -E tar cf "$out/cmake.zip" --format=zip prog.exe leia.txt
python3 -c "import zipfile as z; f=z.ZipFile('$out/python.zip','w',z.ZIP_DEFLATED); f.write('prog.exe'); f.write('Configuração.ini'); f.close()"
# A self-extractor: a few bytes of program in front, offsets adjusted by zip -A.
head -c 512 /bin/sh > "$out/sfx.zip" && cat "$out/infozip.zip" >> "$out/sfx.zip" && zip -q -A "$out/sfx.zip"
