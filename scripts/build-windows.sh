#!/usr/bin/env bash
# Cross-builds the Windows (x86-64) program and its tests into build-windows/ with mingw-w64
# (cmake/mingw-w64-x86_64.cmake). The tests run under Wine: scripts/test.sh does that, or
# by hand: ctest --test-dir build-windows (with a Wine prefix in WINEPREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${NUV_JOBS:-$(nproc)}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-windmc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-windows: $tool missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" >/dev/null
cmake --build build-windows -j "$JOBS"
