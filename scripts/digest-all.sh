#!/usr/bin/env bash
# Prints the state and line digests, and a checksum of the CSV, of every
# table scene, the benchmark family's first 16 seeds (with bursts and spread
# out), the shipped scenes and the fuzz corpus's scenes, on the reference
# path and on the batched path with 1 and 2 threads (lines on and off). Two
# builds that print the same lines give the same results bit for bit;
# refactors compare before and after:
#
#   scripts/digest-all.sh build > before.txt   (old build)
#   scripts/digest-all.sh build > after.txt    (new build); diff before.txt after.txt
#
# FRAMES (default 120) caps the frames of every run.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SIM="$(cd "$BUILD" && pwd)/contextsteer-sim"
FRAMES="${FRAMES:-120}"
cd "$ROOT"

run() {
  local name="$1"; shift
  local path
  for path in "--reference" "--threads 1" "--threads 2"; do
    for vis in "" "--vis"; do
      # shellcheck disable=SC2086
      local digest csv
      digest="$("$SIM" --frames "$FRAMES" --digest $path $vis "$@" 2>/dev/null | tr '\n' ' ')"
      csv="$("$SIM" --frames "$FRAMES" --every 40 $path $vis "$@" 2>/dev/null | md5sum | cut -c1-16)"
      echo "$name [$path${vis:+ $vis}] csv $csv $digest"
    done
  done
}

for table in crowd dense sparse vis; do run "table:$table" --table "$table"; done
for seed in $(seq 0 15); do run "family:$seed" --family "$seed"; done
for seed in $(seq 0 15); do run "family-spread:$seed" --family "$seed" --spread; done
for scene in scenes/*.scene tests/fuzz/scene_corpus/*.scene; do run "$scene" "$scene"; done
