#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs: packages, then the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
