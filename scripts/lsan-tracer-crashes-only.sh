#!/usr/bin/env bash
# Exits 0 when every test that failed in the last ctest run (folder: Testing/Temporary of
# a build) printed LeakSanitizer's "Tracer caught signal" crash, 1 otherwise.
set -euo pipefail
dir=$1
failed="$dir/LastTestsFailed.log"
log="$dir/LastTest.log"
[ -s "$failed" ] && [ -s "$log" ] || exit 1
awk '
  FNR == NR { sub(/^[0-9]+:/, ""); want[$0] = 1; n++; next }
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
  /Tracer caught signal/ && (name in want) && !(name in seen) { seen[name] = 1; m++ }
  END { exit (n > 0 && m == n) ? 0 : 1 }
' "$failed" "$log"
