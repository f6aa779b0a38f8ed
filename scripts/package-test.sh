#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors), installs it, runs the
# installed program, removes and purges it, and checks that the machine is as before:
# the settings and the log beside the program survive removal and purge, the package's own
# files do not. Needs root (dpkg -i); refuses to run where the package is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${NUV_PACKAGE_BUILD:-build}
APP=/usr/lib/AtualizadorNUV
PKG=nuvdow

fail() { echo "package-test: FALHA: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: skipped (dpkg -i needs root)"
  exit 0
fi
if dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q 'installed'; then
  fail "o pacote $PKG já está instalado nesta máquina; nada foi feito"
fi
[ -e "$APP" ] && fail "$APP já existe nesta máquina; nada foi feito"

# What the package may touch, as it is now.
state() {
  {
    for p in /usr/sbin/NUVDOWService /usr/share/man/man8/NUVDOWService.8.gz /usr/share/doc/$PKG \
             /etc/systemd/system/AtualizadorNUV.service \
             /etc/systemd/system/multi-user.target.wants/AtualizadorNUV.service "$APP"; do
      if [ -e "$p" ] || [ -L "$p" ]; then find "$p" -printf '%p %y %m %s\n' | sort; else echo "$p ausente"; fi
    done
    dpkg-query -W -f='${Package} ${Status}\n' "$PKG" 2>/dev/null || echo "$PKG desconhecido"
  }
}

WORK=$(mktemp -d)
cleanup() {
  # Whatever happens, the package does not stay behind.
  dpkg --purge "$PKG" >/dev/null 2>&1 || true
  rm -rf "$APP" "$WORK"
}
trap cleanup EXIT

before=$(state)

echo "== package: build"
if [ ! -f "$BUILD/build.ninja" ]; then bash scripts/build.sh >/dev/null; fi
cmake --build "$BUILD" --target NUVDOWService >/dev/null
(cd "$BUILD" && cpack -G DEB -B "$WORK" >/dev/null)
DEB=$(ls "$WORK"/${PKG}_*.deb)
echo "$DEB"

echo "== package: lintian"
lintian --fail-on error "$DEB" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "$DEB" >/dev/null 2>&1 || fail "lintian achou erros"

echo "== package: install"
dpkg -i "$DEB" | tee "$WORK/install.log"
if [ -d /run/systemd/system ]; then
  grep -q "registrado e iniciado\|registrado, mas" "$WORK/install.log" || fail "postinst não registrou o serviço"
else
  grep -q "o systemd não está em execução" "$WORK/install.log" || fail "postinst não disse que o systemd não roda"
fi
version=$(/usr/sbin/NUVDOWService --version)
[ "$version" = "NUVDOWService $(sed -n 's/^project(NUVDOW VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")" ] \
  || fail "--version deu: $version"
echo "$version"
[ "$(man -w 8 NUVDOWService)" = /usr/share/man/man8/NUVDOWService.8.gz ] || fail "man 8 NUVDOWService não encontrado"

# The administrator's settings and the log, beside the program.
printf '[ATUALIZADOR]\r\nATUALIZAR=0\r\n' > "$APP/Download.ini"
printf '01/01/2026 08:00:00:000 > Sistema Atualizado\r\n' >> "$APP/AtualizadorServico.log"
kept=$(cd "$APP" && md5sum Download.ini AtualizadorServico.log)

echo "== package: remove"
dpkg -r "$PKG"
[ ! -e /usr/sbin/NUVDOWService ] && [ ! -e "$APP/NUVDOWService" ] || fail "o programa ficou depois da remoção"
[ ! -e /etc/systemd/system/AtualizadorNUV.service ] || fail "a unit ficou registrada depois da remoção"
[ "$(cd "$APP" && md5sum Download.ini AtualizadorServico.log)" = "$kept" ] || fail "configurações ou log perdidos na remoção"

echo "== package: purge"
dpkg --purge "$PKG"
[ "$(cd "$APP" && md5sum Download.ini AtualizadorServico.log)" = "$kept" ] || fail "configurações ou log perdidos no purge"
rm -rf "$APP"

after=$(state)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "a máquina não ficou como antes"
fi
echo "== package: OK"
