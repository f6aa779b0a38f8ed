#!/usr/bin/env bash
# Demo of one update cycle, run as support staff would run it:
#   - an "installed" folder holding NUVDOWService, Download.ini and two installed modules
#     (real Windows executables with version resources);
#   - a sample repository (Download.csv and zip archives) served on 127.0.0.1, the list signed
#     with minisign as the maker signs it, and the maker's public key beside the service;
#   - `NUVDOWService /ATUALIZAR` against it; then the activity log and what changed in the
#     installed folder are shown.
# NUV_DEMO_DIR chooses the demo folder (default /tmp/nuv-demo), NUV_SERVICE_BIN the program;
# NUV_DEMO_RUNNER runs it through another program (wine: scripts/demo-windows.sh) and
# NUV_DEMO_EXE_NAME names its copy in the installed folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN=${NUV_SERVICE_BIN:-$ROOT/build/src/service/NUVDOWService}
PE="$ROOT/tests/platform/data/pe"
EXE=${NUV_DEMO_EXE_NAME:-NUVDOWService}
RUNNER=${NUV_DEMO_RUNNER:-}
[ -f "$BIN" ] || { echo "demo: $BIN is missing; run scripts/setup.sh first" >&2; exit 1; }
# The program's console output; a Windows program's lines end in CR LF.
# Wine's own notices about the host's drives are left out.
run_service() {
  (cd "$APP" && NUV_URL_SITE="http://127.0.0.1:$PORT/Web" $RUNNER "./$EXE" "$@" 2> >(grep -v '^wine: ' >&2)) | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

DEMO=${NUV_DEMO_DIR:-/tmp/nuv-demo}
rm -rf "$DEMO"
mkdir -p "$DEMO/instalado" "$DEMO/site/Web/NUV/versao" "$DEMO/pacotes"
APP="$DEMO/instalado"
REPO="$DEMO/site/Web/NUV/versao"

# The installed product: the service and two modules.
cp "$BIN" "$APP/$EXE"
cp "$PE/module64-1.2.3.4.exe" "$APP/NUVCAD.exe"    # installed 1.2.3.4
cp "$PE/module32-3.2.1.40.exe" "$APP/NUVFIN.exe"   # installed 3.2.1.40
printf '[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00;12:30\r\n' > "$APP/Download.ini"

# The published list: NUVCAD has a new version, NUVFIN is current, NUVREL is new, plus a
# damaged archive and a web module that this program does not install. Each archive is
# published under the module's name, "-", its version and the extension in lower case.
cp "$PE/module32-3.2.1.40.exe" "$DEMO/pacotes/NUVCAD.exe"
printf 'Manual do NUVCAD\r\n' > "$DEMO/pacotes/LEIAME.txt"
(cd "$DEMO/pacotes" && zip -q "$REPO/NUVCAD-3.2.1.40.zip" NUVCAD.exe LEIAME.txt)
printf 'Relatórios\r\n' > "$DEMO/pacotes/NUVREL.dat"
(cd "$DEMO/pacotes" && zip -q "$REPO/NUVREL-1.0.0.0.zip" NUVREL.dat)
head -c 300 "$REPO/NUVCAD-3.2.1.40.zip" > "$REPO/NUVESTOQUE-2.0.0.0.zip"   # damaged
# NUVREL is published with the SHA-256 of its archive: the service checks it as it downloads.
REL_SHA=$(sha256sum "$REPO/NUVREL-1.0.0.0.zip" | cut -c1-64)
printf 'NUVCAD.zip;3.2.1.40\r\nNUVFIN.zip;3.2.1.40\r\nNUVREL.zip;1.0.0.0;%s\r\nNUVESTOQUE.zip;2.0.0.0\r\nnuvweb;5.0.0.0\r\n' \
  "$REL_SHA" > "$REPO/Download.csv"

# The maker's key pair (here without a password: -W), the list signed beside it as
# "Download.csv.minisig", and the public key installed beside the service as "Download.pub".
mkdir -p "$DEMO/fabricante"
minisign -G -W -p "$DEMO/fabricante/nuv.pub" -s "$DEMO/fabricante/nuv.key" >/dev/null
minisign -S -s "$DEMO/fabricante/nuv.key" -m "$REPO/Download.csv" -t "Lista NUV versao $(date +%F)" >/dev/null
cp "$DEMO/fabricante/nuv.pub" "$APP/Download.pub"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$DEMO/site" >"$DEMO/http.log" 2>&1 &
HTTP_PID=$!
trap 'kill $HTTP_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$PORT/Web/NUV/versao/Download.csv" >/dev/null && break; sleep 0.1; done

snapshot() { (cd "$APP" && find . -maxdepth 1 -type f ! -name AtualizadorServico.log -printf '%f\n' | sort |
  while read -r f; do printf '%s %s\n' "$f" "$(md5sum < "$f" | cut -c1-32)"; done); }
BEFORE=$(snapshot)

echo "== Installed folder: $APP"
echo "   NUVCAD.exe  version 1.2.3.4"
echo "   NUVFIN.exe  version 3.2.1.40"
echo
echo "== Published list: http://127.0.0.1:$PORT/Web/NUV/versao/Download.csv"
tr -d '\r' < "$REPO/Download.csv" | sed 's/^/   /'
echo
echo "== Signed with: minisign -S -s nuv.key -m Download.csv  ->  Download.csv.minisig"
sed 's/^/   /' "$REPO/Download.csv.minisig"
echo "== Public key beside the service: $APP/Download.pub"
echo
echo "== $EXE /VERIFICAR (what a cycle would do; nothing is written)"
set +e
run_service /VERIFICAR | sed 's/^/   /'
echo "   exit code: ${PIPESTATUS[0]}"
echo
echo "== $EXE /ATUALIZAR"
run_service /ATUALIZAR
rc=$?
set -e
echo "   exit code: $rc"
echo
echo "== AtualizadorServico.log"
if [ -f "$APP/AtualizadorServico.log" ]; then
  # A new log is UTF-8; an older one may be Windows-1252.
  if iconv -f UTF-8 -t UTF-8 "$APP/AtualizadorServico.log" >/dev/null 2>&1; then
    tr -d '\r' < "$APP/AtualizadorServico.log" | sed 's/^/   /'
  else
    iconv -f WINDOWS-1252 -t UTF-8 "$APP/AtualizadorServico.log" | tr -d '\r' | sed 's/^/   /'
  fi
else
  echo "   (no log written)"
fi
echo
echo "== What changed in the installed folder"
AFTER=$(snapshot)
while read -r f sum; do
  old=$(printf '%s\n' "$BEFORE" | awk -v f="$f" '$1 == f { print $2 }')
  if [ -z "$old" ]; then
    case "$f" in
      *.old) what="new: the previous ${f%.old}" ;;
      AtualizadorNUV.lock) what="new: the cycle lock (kept, empty)" ;;
      *.zip|*.ZIP) what="new: downloaded archive ($(stat -c %s "$APP/$f") bytes)" ;;
      *) what="new: installed" ;;
    esac
  elif [ "$old" != "$sum" ]; then
    what="replaced"
  else
    what="unchanged"
  fi
  printf '   %-22s %s\n' "$f" "$what"
done <<< "$AFTER"
# The damaged archive fails its module on purpose: exit code 1 is this demo's expected outcome.
if [ "$rc" -eq 1 ]; then
  echo
  echo "== Demo complete: the cycle ended as expected (1: the damaged archive's module failed)"
  exit 0
fi
echo "== Demo FAILED: unexpected exit code $rc" >&2
exit 1
