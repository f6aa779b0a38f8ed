#!/usr/bin/env bash
# Sets everything up and runs every test: the optimised build, then the whole suite again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the Windows build (cross-built
# with mingw-w64) with its tests under Wine. The loopback Firebird server that the tests use
# is started here and stopped on exit; so is the Wine prefix of the Windows stage. Each stage
# prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

STAGE_START=$SECONDS
stage_done() {  # name
  echo "== $1: $((SECONDS - STAGE_START)) s"
  STAGE_START=$SECONDS
}

bash scripts/setup.sh --sanitize
stage_done "set-up and Linux builds"

WINE_PREFIX_DIR=
cleanup() {
  if [ -n "$WINE_PREFIX_DIR" ]; then
    WINEPREFIX=$WINE_PREFIX_DIR wineserver -k 2>/dev/null && WINEPREFIX=$WINE_PREFIX_DIR wineserver -w 2>/dev/null || true
    rm -rf "$WINE_PREFIX_DIR"
  fi
  bash "$ROOT/scripts/firebird-test-server.sh" stop
}
export NUV_FB_DIR=${NUV_FB_DIR:-/tmp/nuv-fbtest}
bash scripts/firebird-test-server.sh start
trap cleanup EXIT

status=0
echo "== tests (optimised build)"
ctest --test-dir build --output-on-failure -j 2 || status=1
stage_done "tests (optimised build)"
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# intercept_tls_get_addr=0: LeakSanitizer otherwise scans the dynamic TLS blocks of every
# thread, and the Firebird client's threads (its libraries are loaded with dlopen) may be
# creating or tearing theirs down while the exit-time leak check runs; the check's own
# tracer then crashes ("Tracer caught signal 11") after the test has passed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ! ctest --test-dir build-asan --output-on-failure -j 2; then
  # A test whose only fault is that crash of the sanitizer runtime is run once more; any
  # other failure stands.
  if bash scripts/lsan-tracer-crashes-only.sh build-asan/Testing/Temporary; then
    echo "== the failures above were LeakSanitizer's tracer crashing at exit; running them once more"
    ctest --test-dir build-asan --output-on-failure --rerun-failed || status=1
  else
    status=1
  fi
fi
stage_done "tests (AddressSanitizer + UndefinedBehaviorSanitizer)"

echo "== Debian package (build, lintian, install, remove)"
bash scripts/package-test.sh || status=1
stage_done "Debian package"

echo "== Windows build (mingw-w64)"
if bash scripts/build-windows.sh; then
  stage_done "Windows build"
  echo "== Windows tests under Wine"
  # One prefix and one persistent wineserver for the whole stage: creating a prefix takes
  # about 14 s, while a test program then starts in a fraction of a second.
  WINE_PREFIX_DIR=$(mktemp -d /tmp/nuv-wine.XXXXXX)
  export WINEPREFIX=$WINE_PREFIX_DIR WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install on prefix creation
  # The first program after the persistent server starts Wine's device services, which
  # inherit its standard output: started here with /dev/null, they hold no test's pipes open.
  if wineboot --init >/dev/null 2>&1 && wineserver -w && wineserver -p </dev/null >/dev/null 2>&1 &&
     wine cmd /c exit </dev/null >/dev/null 2>&1; then
    ctest --test-dir build-windows --output-on-failure -j 2 || status=1
    stage_done "Windows tests under Wine"
    echo "== Windows installer (NSIS) under Wine"
    bash scripts/windows-installer-test.sh || status=1
  else
    echo "== could not create the Wine prefix" >&2
    status=1
  fi
  stage_done "Windows installer"
else
  status=1
fi
exit $status
