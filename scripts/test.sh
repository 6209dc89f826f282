#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test
# through CTest (the window tests start and stop their own Xvfb servers).
# Exits non-zero when anything fails.
#
#   scripts/test.sh              the Release build and every test
#   scripts/test.sh --sanitize   then the same tests under AddressSanitizer +
#                                UndefinedBehaviorSanitizer and ThreadSanitizer
#                                (scripts/test-sanitizers.sh); CI=true asks too
#   scripts/test.sh --fuzz       then two minutes of fuzzing the constant file
#                                (scripts/fuzz.sh); CI=true asks too, and
#                                fuzzes a fixed number of inputs instead
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

SANITIZE=0
FUZZ=0
if [ "${CI:-}" = "true" ]; then
  SANITIZE=1
  FUZZ=1
fi
for arg in "$@"; do
  case "$arg" in
    --sanitize) SANITIZE=1 ;;
    --fuzz) FUZZ=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--fuzz]" >&2; exit 2 ;;
  esac
done

phase_start=0
phase_begin() { phase_start="$(date +%s)"; echo "=== $1"; }
phase_end() { echo "=== $1: $(( $(date +%s) - phase_start )) s"; }

phase_begin "install dependencies"
"$ROOT/scripts/install-deps.sh"
phase_end "install dependencies"

JOBS="$(nproc)"
status=0
phase_begin "Release build"
# The Python module and its tests are part of the run: a missing pybind11 is
# an error here, not a module quietly left out.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DCONTEXTSTEER_REQUIRE_PYTHON=ON >/dev/null
cmake --build "$ROOT/build" -j"$JOBS"
phase_end "Release build"

phase_begin "Release tests"
ctest --test-dir "$ROOT/build" -j"$JOBS" --output-on-failure --timeout 600 || status=1
phase_end "Release tests"

if [ "$SANITIZE" = 1 ]; then
  bash "$ROOT/scripts/test-sanitizers.sh" || status=1
fi

if [ "$FUZZ" = 1 ]; then
  phase_begin "fuzzing the constant file"
  # CI tries a fixed set of inputs (a count from a fixed seed), so its verdict
  # does not depend on the machine's speed or luck; by hand, a time.
  if [ "${CI:-}" = "true" ] || [ -n "${CONTEXTSTEER_FUZZ_RUNS:-}" ]; then
    bash "$ROOT/scripts/fuzz.sh" --runs "${CONTEXTSTEER_FUZZ_RUNS:-4000}" || status=1
  else
    bash "$ROOT/scripts/fuzz.sh" "${CONTEXTSTEER_FUZZ_SECONDS:-120}" || status=1
  fi
  phase_end "fuzzing the constant file"
fi
exit "$status"
