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
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j 2 || status=1
exit $status
