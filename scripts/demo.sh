#!/usr/bin/env bash
# Demo of one update cycle, run as support staff would run it:
#   - an "installed" folder holding NUVDOWService, Download.ini and two installed modules
#     (real Windows executables with version resources);
#   - a sample repository (Download.csv and zip archives) served on 127.0.0.1;
#   - `NUVDOWService /ATUALIZAR` against it; then the activity log and the folder are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN="$ROOT/build/src/service/NUVDOWService"
PE="$ROOT/tests/platform/data/pe"
[ -x "$BIN" ] || { echo "demo: $BIN is missing; run scripts/setup.sh first" >&2; exit 1; }

DEMO=${NUV_DEMO_DIR:-/tmp/nuv-demo}
rm -rf "$DEMO"
mkdir -p "$DEMO/instalado" "$DEMO/site/Web/NUV/versao" "$DEMO/pacotes"
APP="$DEMO/instalado"
REPO="$DEMO/site/Web/NUV/versao"

# The installed product: the service and two modules.
cp "$BIN" "$APP/NUVDOWService"
cp "$PE/module64-1.2.3.4.exe" "$APP/NUVCAD.exe"    # installed 1.2.3.4
cp "$PE/module32-3.2.1.40.exe" "$APP/NUVFIN.exe"        # installed 3.2.1.40
printf '[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00;12:30\r\n' > "$APP/Download.ini"

# The published list: NUVCAD has a new version, NUVFIN is current, NUVREL is new, plus an
# entry without an installer of its own and a damaged archive.
cp "$PE/module32-3.2.1.40.exe" "$DEMO/pacotes/NUVCAD.exe"
printf 'Manual do NUVCAD\r\n' > "$DEMO/pacotes/LEIAME.txt"
(cd "$DEMO/pacotes" && zip -q "$REPO/nuvcad-3.2.1.40.zip" NUVCAD.exe LEIAME.txt)
printf 'Relatórios\r\n' > "$DEMO/pacotes/NUVREL.dat"
(cd "$DEMO/pacotes" && zip -q "$REPO/nuvrel-1.0.0.0.zip" NUVREL.dat)
head -c 300 "$REPO/nuvcad-3.2.1.40.zip" > "$REPO/nuvestoque-2.0.0.0.zip"   # damaged
printf 'NUVCAD.zip;3.2.1.40\r\nNUVFIN.zip;3.2.1.40\r\nNUVREL.zip;1.0.0.0\r\nNUVESTOQUE.zip;2.0.0.0\r\nnuvweb;5.0.0.0\r\n' \
  > "$REPO/Download.csv"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$DEMO/site" >"$DEMO/http.log" 2>&1 &
HTTP_PID=$!
trap 'kill $HTTP_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$PORT/Web/NUV/versao/Download.csv" >/dev/null && break; sleep 0.1; done

echo "== Published list (http://127.0.0.1:$PORT/Web/NUV/versao/Download.csv)"
cat "$REPO/Download.csv"
echo
echo "== NUVDOWService /ATUALIZAR"
set +e
(cd "$APP" && NUV_URL_SITE="http://127.0.0.1:$PORT/Web" ./NUVDOWService /ATUALIZAR)
rc=$?
set -e
echo "exit code: $rc"
echo
echo "== AtualizadorServico.log (Windows-1252, shown as UTF-8)"
iconv -f WINDOWS-1252 -t UTF-8 "$APP/AtualizadorServico.log" | tr -d '\r'
echo
echo "== Installed folder"
ls -l "$APP"
exit $rc
