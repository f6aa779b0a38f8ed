#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and non-interactive; waits for a concurrent apt run instead of failing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcurl4-openssl-dev libzip-dev zlib1g-dev zip unzip p7zip-full libarchive-tools
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  nlohmann-json3-dev libfmt-dev libsystemd-dev libasio-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  python3 python3-pyftpdlib curl ca-certificates procps time ccache
  locales
  lintian systemd dpkg-dev man-db
  libsodium-dev minisign openssl libgcrypt20-dev
  # The Windows build (scripts/build-windows.sh) and its tests under Wine.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev nsis
  wine wine64
)

# The schedule is tested under a 12-hour locale: en_US.UTF-8 must exist (locale-gen).
ensure_locale() {
  if locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: locale en_US.UTF-8 missing and not root" >&2
    return 1
  fi
  if [ -f /etc/locale.gen ] && grep -q '^# *en_US.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen
}
trap 'rc=$?; [ $rc -eq 0 ] && { ensure_locale || rc=1; }; exit $rc' EXIT

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}) and not root" >&2
  exit 1
fi

APT=(apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
export DEBIAN_FRONTEND=noninteractive
# The server package asks for a SYSDBA password; preseed it so the install never prompts.
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" \
  | debconf-set-selections
echo "firebird3.0-server shared/firebird/enabled boolean false" | debconf-set-selections 2>/dev/null || true
"${APT[@]}" update -q
"${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
