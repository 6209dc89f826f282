#!/usr/bin/env bash
# Builds the project with the sanitizers and runs the tests under them:
#   build-asan/  AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer
#   build-tsan/  ThreadSanitizer
# Usage: scripts/test-sanitizers.sh [address] [thread]   (both when none given)
#
# Every test binary and the program under the window tests write their
# sanitizer reports into <build>/sanitizer-reports/ (log_path); any finding
# there fails the run, even when the process that wrote it exited with 0 or
# was stopped by its test (tests/sanitizers/report-filter.awk says what is
# not a finding). The suppression files in tests/sanitizers/ name
# third-party library frames only.
#
# CONTEXTSTEER_SANITIZE_E2E: "all" (default) runs every window test under
# each sanitizer (about a minute each on 2 cores with Mesa's software GL);
# "subset" only those that cover start-up, placing, erasing, live reload,
# the inspector (its capture runs inside the threaded step), a recorded
# session replayed and shut-down;
# "none" the unit tests only. The soak test is never run here: its
# storm is sized for the uninstrumented program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

JOBS="$(nproc)"
E2E_SET="${CONTEXTSTEER_SANITIZE_E2E:-all}"
E2E_SUBSET='^e2e_(exit_and_memory|place_and_erase|live_reload|no_display|inspector|record_replay)$'
SUPP="$ROOT/tests/sanitizers"

kinds=("$@")
[ "${#kinds[@]}" -gt 0 ] || kinds=(address thread)

phase_start=0
phase_begin() { phase_start="$(date +%s)"; echo "=== $1"; }
phase_end() { echo "=== $1: $(( $(date +%s) - phase_start )) s"; }

failed=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address) build="$ROOT/build-asan" ;;
    thread) build="$ROOT/build-tsan" ;;
    *) echo "unknown sanitizer '$kind' (address or thread)" >&2; exit 2 ;;
  esac

  phase_begin "$kind: configure and build"
  # -O1 keeps the instrumented tests fast enough; Debug keeps the asserts
  # and the line numbers of the reports.
  cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCONTEXTSTEER_SANITIZE="$kind" -DCONTEXTSTEER_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build" -j"$JOBS"
  phase_end "$kind: configure and build"

  e2e_work=""
  reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Set here, for the test processes and the program they start, never in
  # the program itself. allocator_may_return_null (ASan and TSan): a test asks
  # the heap for a block no machine has and expects null, not an abort.
  asan="detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:log_path=$reports/asan"
  export ASAN_OPTIONS="$asan"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
  export TSAN_OPTIONS="suppressions=$SUPP/tsan.supp:print_suppressions=0:second_deadlock_stack=1:allocator_may_return_null=1:log_path=$reports/tsan"

  phase_begin "$kind: unit tests"
  ctest --test-dir "$build" -j"$JOBS" -LE 'e2e|soak' --output-on-failure --timeout 600 || failed=1
  phase_end "$kind: unit tests"

  if [ "$E2E_SET" != "none" ]; then
    phase_begin "$kind: window tests ($E2E_SET)"
    # The program's leak check also sees what Mesa's unloaded driver left
    # behind (see report-filter.awk), so here a leak report must not change
    # the exit status the tests check; the report files decide instead.
    export ASAN_OPTIONS="$asan:exitcode=0"
    # use_tls=0: LeakSanitizer's scan of dynamic thread-local storage follows
    # the stale entries that Mesa's DRI driver leaves when XCloseDisplay
    # unloads it, and its tracer dies on them in about one exit in three
    # ("Tracer caught signal 11"), which also turns the program's exit status
    # into the exitcode above. Without that scan nothing is hidden: fewer roots
    # only make more blocks look leaked, and the few that only thread-local
    # storage holds belong to the dynamic loader and PulseAudio (lsan.supp).
    export LSAN_OPTIONS="$LSAN_OPTIONS:use_tls=0"
    # UndefinedBehaviorSanitizer next to ASan ignores log_path and writes to
    # the program's standard error, which each window test keeps in its
    # working folder: the folders are kept (E2E_KEEP) under a TMPDIR of
    # their own and searched afterwards.
    # Outside the repository: the program looks for ai_data.xml upward from
    # its own folder, and must not find the repository's.
    e2e_work="$(mktemp -d "${TMPDIR:-/tmp}/contextsteer-sanitize-e2e.XXXXXX")"
    if [ "$E2E_SET" = "all" ]; then
      TMPDIR="$e2e_work" E2E_KEEP=1 ctest --test-dir "$build" --no-tests=error -L e2e --output-on-failure --timeout 600 || failed=1
    else
      TMPDIR="$e2e_work" E2E_KEEP=1 ctest --test-dir "$build" --no-tests=error -L e2e -R "$E2E_SUBSET" --output-on-failure --timeout 600 ||
        failed=1
    fi
    for f in $(grep -rlE 'runtime error:|ERROR: (Address|Thread|Leak)Sanitizer|WARNING: ThreadSanitizer' \
                 --include=stderr.txt "$e2e_work" 2>/dev/null); do
      echo "--- $kind: sanitizer output in the program's standard error $f" >&2
      cat "$f" >&2
      failed=1
    done
    phase_end "$kind: window tests ($E2E_SET)"
  fi

  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

  # report-filter.awk passes over what is expected (a refused impossible
  # allocation, leaks inside Mesa's unloaded driver) and prints the rest.
  found=0
  for f in "$reports"/*; do
    [ -e "$f" ] || continue
    finding="$(awk -f "$SUPP/report-filter.awk" "$f")"
    if [ -n "$finding" ]; then
      echo "--- $kind: sanitizer report $f" >&2
      echo "$finding" >&2
      found=1
    fi
  done
  if [ "$found" = 1 ]; then
    failed=1
  else
    echo "=== $kind: no sanitizer report"
  fi
  # Only now: the filter reads the program copies the window tests ran, which
  # the reports' stale module lists may name for frames of unloaded code.
  [ -n "$e2e_work" ] && rm -rf "$e2e_work"
done

exit "$failed"
