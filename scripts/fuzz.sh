#!/usr/bin/env bash
# Fuzzes the ai_data.xml loader and the steering that runs on what it loads:
# installs clang if missing, builds build-fuzz/ with clang, libFuzzer, ASan and
# UBSan, and runs the fuzz_constants target for a bounded time.
#
#   scripts/fuzz.sh [SECONDS]      (default 120)
#
# The fuzzer works on build-fuzz/fuzz-corpus/, seeded from tests/fuzz/corpus
# and tests/fuzz/regressions (the repository is never changed; the working
# corpus grows across runs on the same machine). Exits non-zero on any crash,
# hang, memory blow-up or failed check, printing the path of the input that
# caused it (under build-fuzz/fuzz-artifacts/). Copy that file into
# tests/fuzz/regressions/ once the cause is fixed: the regression test
# test_fuzz_regressions replays every file there in the normal build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${1:-120}"
if ! [[ "$SECONDS_TO_RUN" =~ ^[0-9]+$ ]] || [[ "$SECONDS_TO_RUN" -lt 1 ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

CONTEXTSTEER_WITH_CLANG=1 "$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build-fuzz"
JOBS="$(nproc)"
build_start="$(date +%s)"
# -O1 keeps the instrumented target fast enough; Debug keeps the asserts.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCONTEXTSTEER_BUILD_FUZZERS=ON -DCONTEXTSTEER_BUILD_TESTS=OFF -DCONTEXTSTEER_BUILD_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target fuzz_constants
echo "=== fuzz build: $(( $(date +%s) - build_start )) s"

CORPUS="$BUILD/fuzz-corpus"
ARTIFACTS="$BUILD/fuzz-artifacts"
RUN="$BUILD/fuzz-run"   # working folder: no logs/ here, so the debug log stays off
LOG="$BUILD/fuzz.log"
mkdir -p "$CORPUS" "$ARTIFACTS" "$RUN" "$RUN/tmp"
rm -f "$ARTIFACTS"/* "$LOG"
# Seeds and former crashes, without clobbering what earlier runs found.
for f in "$ROOT"/tests/fuzz/corpus/* "$ROOT"/tests/fuzz/regressions/*; do
  [ -f "$f" ] && cp -n "$f" "$CORPUS/" || true
done

echo "=== fuzzing for $SECONDS_TO_RUN s (log: $LOG)"
status=0
(
  cd "$RUN"
  # The target makes its scratch folders under TMPDIR; a crash leaves its
  # folder behind, so keep them here rather than in /tmp.
  TMPDIR="$RUN/tmp" \
  ASAN_OPTIONS="allocator_may_return_null=0:detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$BUILD/tests/fuzz/fuzz_constants" \
      -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -dict="$ROOT/tests/fuzz/ai_data.dict" -artifact_prefix="$ARTIFACTS/" -print_final_stats=1 \
      "$CORPUS"
) >"$LOG" 2>&1 || status=$?
rm -rf "$RUN/tmp"

grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ +DONE" "$LOG" || true
shopt -s nullglob
found=("$ARTIFACTS"/*)
if [[ "$status" -ne 0 || ${#found[@]} -gt 0 ]]; then
  echo "=== the fuzzer failed (exit status $status); the end of its log:" >&2
  tail -n 60 "$LOG" >&2
  for f in "${found[@]}"; do
    echo "crashing input: $f" >&2
  done
  [[ ${#found[@]} -gt 0 ]] || echo "no input file was written; see $LOG" >&2
  exit 1
fi
echo "=== fuzzing found nothing"
