#!/usr/bin/env bash
# The main job: sets everything up, then runs the demo (one update cycle of the real service
# binary against a sample repository served on loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec bash scripts/demo.sh
