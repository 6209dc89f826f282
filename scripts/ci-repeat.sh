#!/usr/bin/env bash
# Runs one phase of CI several times from a fresh clone and says how many
# runs passed: for whoever changes CI, to tell a check that decides on the
# code from one that passes or fails by chance.
#
#   scripts/ci-repeat.sh [--ref REF] PHASE N
#
# PHASE
#   release   the Release build once, then its tests (ctest) N times
#   address   the ASan+UBSan build once, then its unit and window tests N times
#   thread    the same for the TSan build
#   fuzz      the clang fuzz build once, then the fuzzing run N times
#   ci        the whole CI entry point (CI=true bash .ci/run, no standard
#             input) N times, each in a clone of its own, as CI runs it
# REF is what to clone: a commit or branch of this repository (default HEAD;
# uncommitted changes are not part of a clone). Each run's output is kept in
# a log file under the folder printed at the start. Exits 0 only when every
# run passed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

REF=HEAD
if [ "${1:-}" = "--ref" ]; then
  REF="${2:?--ref needs a commit or branch}"
  shift 2
fi
PHASE="${1:-}"
RUNS="${2:-}"
case "$PHASE" in
  release | address | thread | fuzz | ci) ;;
  *) echo "usage: scripts/ci-repeat.sh [--ref REF] release|address|thread|fuzz|ci N" >&2; exit 2 ;;
esac
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "N must be a positive whole number" >&2; exit 2; }
COMMIT="$(git -C "$ROOT" rev-parse --verify "$REF^{commit}")" || { echo "unknown ref '$REF'" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/contextsteer-ci-repeat.XXXXXX")"
echo "ci-repeat: $PHASE x $RUNS at $(git -C "$ROOT" log -1 --format='%h %s' "$COMMIT"); logs in $WORK"

fresh_clone()
{
  rm -rf "$1"
  git clone -q --no-local "$ROOT" "$1" && git -C "$1" checkout -q "$COMMIT"
}

# The build that the repeated runs share, made once.
CLONE="$WORK/clone"
if [ "$PHASE" != "ci" ]; then
  fresh_clone "$CLONE" || { echo "ci-repeat: clone failed" >&2; exit 1; }
  bash "$CLONE/scripts/install-deps.sh" >"$WORK/install.log" 2>&1 || { echo "ci-repeat: install failed" >&2; exit 1; }
  case "$PHASE" in
    release)
      (cmake -S "$CLONE" -B "$CLONE/build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$CLONE/build" -j"$(nproc)") \
        >"$WORK/build.log" 2>&1 || { echo "ci-repeat: build failed (see $WORK/build.log)" >&2; exit 1; }
      ;;
    address | thread)
      # The sanitizer script builds before it tests; a run with unit tests
      # only (no window tests) makes the build without counting as a run.
      CONTEXTSTEER_SANITIZE_E2E=none bash "$CLONE/scripts/test-sanitizers.sh" "$PHASE" >"$WORK/build.log" 2>&1 ||
        echo "ci-repeat: note: the run that made the build failed (see $WORK/build.log)"
      ;;
  esac
fi

passed=0
for run in $(seq 1 "$RUNS"); do
  log="$WORK/run-$run.log"
  start=$(date +%s)
  case "$PHASE" in
    release) ctest --test-dir "$CLONE/build" -j"$(nproc)" --output-on-failure --timeout 600 >"$log" 2>&1 ;;
    address | thread) bash "$CLONE/scripts/test-sanitizers.sh" "$PHASE" >"$log" 2>&1 ;;
    fuzz) bash "$CLONE/scripts/fuzz.sh" "${CONTEXTSTEER_FUZZ_SECONDS:-120}" >"$log" 2>&1 ;;
    ci)
      fresh_clone "$CLONE" >"$log" 2>&1 &&
        (cd "$CLONE" && CI=true bash .ci/run </dev/null) >>"$log" 2>&1
      ;;
  esac
  status=$?
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
    echo "run $run: passed in $(( $(date +%s) - start )) s"
  else
    echo "run $run: FAILED (status $status) in $(( $(date +%s) - start )) s, see $log"
  fi
done
echo "ci-repeat: $PHASE: $passed of $RUNS runs passed"
[ "$passed" = "$RUNS" ]
