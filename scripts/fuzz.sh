#!/usr/bin/env bash
# Fuzzes the ai_data.xml loader and the steering that runs on what it loads
# (fuzz_constants), and the scene reader and runner on scene files as a sent
# recording could be (fuzz_scenes): installs clang if missing, builds
# build-fuzz/ with clang, libFuzzer, ASan and UBSan, and runs each target for
# a bounded time (or count).
#
#   scripts/fuzz.sh [SECONDS]      (default 120)
#   scripts/fuzz.sh --runs N       exactly N inputs from a fixed seed (CI)
#
# A timed run tries as many inputs as the machine manages and seeds its
# random choices afresh, so two runs of the same code try different inputs.
# A counted run starts from a fresh corpus and a fixed seed: the same code
# gets the same inputs and the same verdict on any machine, only slower or
# faster. CONTEXTSTEER_FUZZ_SEED changes the seed (default 1).
#
# Each target works on build-fuzz/NAME-corpus/, seeded from tests/fuzz/corpus
# and tests/fuzz/regressions (fuzz_constants) or tests/fuzz/scene_corpus and
# tests/fuzz/scene_regressions (fuzz_scenes); the repository is never changed
# and the working corpus grows across runs on the same machine. Exits non-zero
# on any crash, hang, memory blow-up or failed check, printing the path of the
# input that caused it (under build-fuzz/NAME-artifacts/). Copy that file into
# the target's regressions folder once the cause is fixed: the regression test
# test_fuzz_regressions replays every file there in the normal build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: scripts/fuzz.sh [SECONDS] | --runs N" >&2; exit 2; }
SECONDS_TO_RUN=""
RUNS=""
if [[ "${1:-}" == "--runs" ]]; then
  RUNS="${2:-}"
  [[ "$RUNS" =~ ^[1-9][0-9]*$ && $# -eq 2 ]] || usage
else
  SECONDS_TO_RUN="${1:-120}"
  [[ "$SECONDS_TO_RUN" =~ ^[1-9][0-9]*$ && $# -le 1 ]] || usage
fi
SEED="${CONTEXTSTEER_FUZZ_SEED:-1}"
[[ "$SEED" =~ ^[1-9][0-9]*$ ]] || { echo "CONTEXTSTEER_FUZZ_SEED must be a positive whole number" >&2; exit 2; }

CONTEXTSTEER_WITH_CLANG=1 "$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build-fuzz"
JOBS="$(nproc)"
build_start="$(date +%s)"
# -O1 keeps the instrumented target fast enough; Debug keeps the asserts.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCONTEXTSTEER_BUILD_FUZZERS=ON -DCONTEXTSTEER_BUILD_TESTS=OFF -DCONTEXTSTEER_BUILD_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target fuzz_constants fuzz_scenes
echo "=== fuzz build: $(( $(date +%s) - build_start )) s"

# fuzz_target NAME CORPUS_SEEDS REGRESSIONS [LIBFUZZER OPTIONS...]
fuzz_target()
{
  local name="$1" seeds="$2" regressions="$3"
  shift 3
  local corpus="$BUILD/$name-corpus" artifacts="$BUILD/$name-artifacts" run="$BUILD/$name-run"
  local log="$BUILD/$name.log" status=0 f
  # A counted run starts from the repository's seeds alone, so what earlier
  # runs on this machine found cannot change which inputs it tries.
  [[ -n "$RUNS" ]] && rm -rf "$corpus"
  # The working folder has no logs/, so the debug log stays off.
  mkdir -p "$corpus" "$artifacts" "$run" "$run/tmp"
  rm -f "$artifacts"/* "$log"
  # Seeds and former crashes, without clobbering what earlier runs found.
  for f in "$seeds"/* "$regressions"/*; do
    [ -f "$f" ] && cp -n "$f" "$corpus/" || true
  done
  if [[ -n "$RUNS" ]]; then
    echo "=== $name: $RUNS inputs from seed $SEED (log: $log)"
  else
    echo "=== $name: fuzzing for $SECONDS_TO_RUN s (log: $log)"
  fi
  (
    cd "$run"
    # The target makes its scratch folders under TMPDIR; a crash leaves its
    # folder behind, so keep them here rather than in /tmp.
    TMPDIR="$run/tmp" \
    ASAN_OPTIONS="allocator_may_return_null=0:detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      "$BUILD/tests/fuzz/$name" \
        "${LIMIT[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        "$@" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$corpus"
  ) >"$log" 2>&1 || status=$?
  rm -rf "$run/tmp"

  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ +DONE" "$log" || true
  shopt -s nullglob
  local found=("$artifacts"/*)
  if [[ "$status" -ne 0 || ${#found[@]} -gt 0 ]]; then
    echo "=== $name failed (exit status $status); the end of its log:" >&2
    tail -n 60 "$log" >&2
    for f in "${found[@]}"; do
      echo "crashing input: $f" >&2
    done
    [[ ${#found[@]} -gt 0 ]] || echo "no input file was written; see $log" >&2
    return 1
  fi
  echo "=== $name found nothing"
}

if [[ -n "$RUNS" ]]; then
  LIMIT=(-runs="$RUNS" -seed="$SEED")
else
  LIMIT=(-max_total_time="$SECONDS_TO_RUN")
fi
failed=0
fuzz_target fuzz_constants "$ROOT/tests/fuzz/corpus" "$ROOT/tests/fuzz/regressions" \
  -dict="$ROOT/tests/fuzz/ai_data.dict" || failed=1
fuzz_target fuzz_scenes "$ROOT/tests/fuzz/scene_corpus" "$ROOT/tests/fuzz/scene_regressions" \
  -dict="$ROOT/tests/fuzz/scene.dict" -max_len=8192 || failed=1
exit "$failed"
