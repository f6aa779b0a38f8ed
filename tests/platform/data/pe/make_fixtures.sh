#!/usr/bin/env bash
# Rebuilds the small executables the version tests read. Needs Debian's mingw-w64 and a gcc
# able to emit 32-bit x86 code; the tests themselves only need the committed results.
#   module32-3.2.1.40.exe  PE32  (i686),   file version 3.2.1.40
#   module64-1.2.3.4.exe   PE32+ (x86_64), file version 1.2.3.4, product version 9.8.7.6
#   noversion.exe          PE32+ (x86_64), resources but no version resource
#   nores.exe              PE32  (i686),   no resources at all
#   own32-5.6.7.8.elf      ELF32 (i386),   section ".nuv_version", file version 5.6.7.8
#   own64-5.6.7.8.elf      ELF64 (x86_64), the same
set -euo pipefail
cd "$(dirname "$0")"

pe() {  # triplet entry-symbol output rc-file-or-empty
  local triplet=$1 entry=$2 out=$3 rc=$4 objs=()
  if [ -n "$rc" ]; then
    "$triplet-windres" --codepage=65001 -O coff -i "$rc" -o "$out.res.o"
    objs+=("$out.res.o")
  fi
  "$triplet-gcc" -Os -nostdlib -s -Wl,--entry="$entry" -Wl,--subsystem,windows \
    -Wl,--no-insert-timestamp -o "$out" module.c "${objs[@]}"
  rm -f "$out.res.o"
}

elf() {  # gcc-flag output
  gcc "$1" -Os -nostdlib -static -s -Wl,--build-id=none -o "$2" own_version.c
}

pe i686-w64-mingw32 _start module32-3.2.1.40.exe pe32.rc
pe x86_64-w64-mingw32 start module64-1.2.3.4.exe pe64.rc
pe x86_64-w64-mingw32 start noversion.exe noversion.rc
pe i686-w64-mingw32 _start nores.exe ""
elf -m32 own32-5.6.7.8.elf
elf -m64 own64-5.6.7.8.elf
chmod -x ./*.exe ./*.elf
ls -l ./*.exe ./*.elf
