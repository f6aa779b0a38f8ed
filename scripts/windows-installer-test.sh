#!/usr/bin/env bash
# Builds the Windows installer (NSIS) from build-windows/ and checks it under Wine as a user
# would run it silently: the program lands in the chosen folder, the service and its event
# log source are registered and the service starts (its activity log begins); the uninstaller
# stops and removes the service and the program and keeps Download.ini and the log.
# Needs WINEPREFIX (an initialised prefix with its wineserver running), as scripts/test.sh sets.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${WINEPREFIX:?WINEPREFIX must name an initialised Wine prefix}"

EXE=build-windows/src/service/NUVDOWService.exe
VERSION=$(sed -n 's/^project(NUVDOW VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WORK=$(mktemp -d /tmp/nuv-installer.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
SETUP=$WORK/AtualizadorNUV-setup.exe
SERVICE_KEY='HKLM\SYSTEM\CurrentControlSet\Services\AtualizadorNUV'
SOURCE_KEY='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\AtualizadorNUV'
WIN_DIR='C:\NUV Teste\AtualizadorNUV'
UNIX_DIR="$WINEPREFIX/drive_c/NUV Teste/AtualizadorNUV"

fail() { echo "windows-installer-test: $*" >&2; exit 1; }
has_key() { wine reg query "$1" >/dev/null 2>&1; }

makensis -V2 -DEXE="$(pwd)/$EXE" -DVERSION="$VERSION" -DOUTFILE="$SETUP" packaging/windows/NUVDOWService.nsi
[ -s "$SETUP" ] || fail "makensis wrote no installer"

# Silent install into a folder with a blank in its name. /D must come last and unquoted, which
# wine's own quoting of an argument with a blank would break: the line goes through cmd.
cp "$SETUP" "$WINEPREFIX/drive_c/nuv-setup.exe"
wine cmd /c "C:\nuv-setup.exe /S /D=$WIN_DIR" </dev/null
rm -f "$WINEPREFIX/drive_c/nuv-setup.exe"
[ -f "$UNIX_DIR/NUVDOWService.exe" ] || fail "the program is not in $WIN_DIR"
has_key "$SERVICE_KEY" || fail "the service is not registered"
wine reg query "$SERVICE_KEY" /v Description 2>/dev/null | grep -q 'NUV' || fail "the service has no description"
wine reg query "$SERVICE_KEY" /v ImagePath 2>/dev/null | grep -qF "$WIN_DIR\\NUVDOWService.exe" ||
  fail "the service does not run the installed program"
has_key "$SOURCE_KEY" || fail "the event log source is not registered"
# Started: the service begins its activity log.
for _ in $(seq 1 100); do
  [ -s "$UNIX_DIR/AtualizadorServico.log" ] && break
  sleep 0.1
done
[ -s "$UNIX_DIR/AtualizadorServico.log" ] || fail "the service did not start (no activity log)"
# The settings a support person would have written.
[ -f "$UNIX_DIR/Download.ini" ] || printf '[Download]\r\nHorarios=12:00\r\n' > "$UNIX_DIR/Download.ini"

# Silent uninstall, waited for (_?= runs the uninstaller in place).
wine "$UNIX_DIR/Desinstalar.exe" /S "_?=$WIN_DIR" </dev/null
# The service manager removes a service marked for deletion once its process has gone.
for _ in $(seq 1 100); do
  has_key "$SERVICE_KEY" || break
  sleep 0.1
done
if has_key "$SERVICE_KEY"; then fail "the service is still registered after the uninstall"; fi
if has_key "$SOURCE_KEY"; then fail "the event log source is still registered after the uninstall"; fi
[ ! -e "$UNIX_DIR/NUVDOWService.exe" ] || fail "the program is still there after the uninstall"
[ -f "$UNIX_DIR/Download.ini" ] || fail "the uninstaller removed Download.ini"
[ -f "$UNIX_DIR/AtualizadorServico.log" ] || fail "the uninstaller removed the activity log"
echo "windows-installer-test: installed, started, uninstalled; Download.ini and the log kept"
