#!/usr/bin/env bash
# Runs every fuzz_* target of a fuzz build for a few seconds over its seed
# inputs in fuzz/corpus/<name>/ (a target without seeds starts from nothing).
# New inputs go to a temporary folder, never into the source tree.
#   scripts/run-fuzzers.sh <build dir> [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-4}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
count=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  name=${name#fuzz_}
  mkdir -p "$scratch/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  count=$((count + 1))
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       "$scratch/$name" "${seeds[@]}" >"$scratch/$name.log" 2>&1; then
    tail -40 "$scratch/$name.log"
    failed+=("$name")
  fi
done
echo "run-fuzzers: $count targets, ${seconds}s each"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzzers: failed: ${failed[*]}"
  exit 1
fi
