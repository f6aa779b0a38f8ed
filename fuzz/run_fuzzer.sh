#!/usr/bin/env bash
# Runs one fuzz target for a while with its seeds and a scratch corpus.
# Usage: fuzz/run_fuzzer.sh <build dir> <target> [seconds]
#   (configure the build dir with clang and -DNUV_FUZZ=ON first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
target=$2
seconds=${3:-30}
seeds=()
case "$target" in
  fuzz_pe_version) seeds=("$root/tests/platform/data/pe") ;;
  fuzz_zip_open | fuzz_zip_reader) seeds=("$root/fuzz/seeds/zip") ;;
  fuzz_list_signature) seeds=("$root/fuzz/seeds/list_signature") ;;
esac
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}"
