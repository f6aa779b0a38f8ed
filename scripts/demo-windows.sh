#!/usr/bin/env bash
# The demo cycle of scripts/demo.sh with the Windows program under Wine: the same installed
# folder, signed list and site on 127.0.0.1, and NUVDOWService.exe /VERIFICAR and /ATUALIZAR.
# Builds the Windows program first when it is missing (scripts/build-windows.sh). Uses
# WINEPREFIX when set; otherwise a prefix of its own, made for the run and removed after it.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build-windows/src/service/NUVDOWService.exe
[ -f "$BIN" ] || bash scripts/build-windows.sh
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d /tmp/nuv-demo-wine.XXXXXX)
  export WINEPREFIX
  trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  echo "== Preparing a Wine prefix (about 15 s)"
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
NUV_SERVICE_BIN="$(pwd)/$BIN" NUV_DEMO_RUNNER=wine NUV_DEMO_EXE_NAME=NUVDOWService.exe \
  NUV_DEMO_DIR=${NUV_DEMO_DIR:-/tmp/nuv-demo-windows} bash scripts/demo.sh
