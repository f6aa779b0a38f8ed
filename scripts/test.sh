#!/usr/bin/env bash
# Sets everything up and runs every test: the optimised build, then the whole suite again
# under AddressSanitizer + UndefinedBehaviorSanitizer. The loopback Firebird server that
# the tests use is started here and stopped on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh --sanitize

export NUV_FB_DIR=${NUV_FB_DIR:-/tmp/nuv-fbtest}
bash scripts/firebird-test-server.sh start
trap 'bash "$ROOT/scripts/firebird-test-server.sh" stop' EXIT

status=0
echo "== tests (optimised build)"
ctest --test-dir build --output-on-failure -j 2 || status=1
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
echo "== Debian package (build, lintian, install, remove)"
bash scripts/package-test.sh || status=1
exit $status
