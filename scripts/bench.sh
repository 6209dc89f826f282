#!/usr/bin/env bash
# Builds a Release build and runs contextsteer-bench once: the steering step
# over the scene table (optimised next to the reference; crowd also at each
# instruction-set level the processor runs), its growth with the number of
# units, the seeded scene family (family-1 to family-16, with bursts, and
# family-spread-1 to family-spread-16, every unit alone) on every path, and
# whole frames of the windowed game under a private Xvfb server. Writes, into
# bench/:
#   results.csv    every benchmark, as Google Benchmark's CSV
#   results.md     per scene: optimised ms, reference ms, ratio; crowd per
#                  level; each family's scenes with the smallest, median and
#                  largest speed-up; the frame phases
#   scaling.svg    step time against units, optimised and reference
#
# Environment:
#   BUILD_DIR         build folder (default: build/)
#   BENCH_FILTER      a --benchmark_filter regex, to run only some benchmarks
#                     (e.g. 'family' for both families, 'family/' for the one with
#                     bursts, 'family-spread/3/' for one scene)
#   BENCH_MIN_TIME    passed as --benchmark_min_time in seconds (e.g. 0.2) when set
#   BENCH_NO_DISPLAY  set to 1 to skip the Xvfb server (the frame benchmarks
#                     then report that they had no display)
#
# The reference benchmarks are slow (seconds per step on big scenes): on a
# shared machine a full run takes several minutes.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
OUT="$ROOT/bench"
mkdir -p "$OUT"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target contextsteer-bench
BENCH="$BUILD_DIR/contextsteer-bench"
[ -x "$BENCH" ] || { echo "bench.sh: $BENCH was not built (is Google Benchmark installed?)" >&2; exit 1; }

# The window tests' helpers give the private Xvfb server (started on a free
# display, stopped by pid at exit, its scratch folder removed).
source "$ROOT/tests/e2e/e2e_lib.sh" "" "$ROOT"
E2E_WORK="$(mktemp -d "${TMPDIR:-/tmp}/contextsteer-bench-sh.XXXXXX")"

if [ "${BENCH_NO_DISPLAY:-}" = "1" ]; then
  unset DISPLAY
elif command -v Xvfb >/dev/null 2>&1 && e2e_try_start_xvfb; then
  echo "bench.sh: frame benchmarks on Xvfb $DISPLAY"
else
  echo "bench.sh: no Xvfb display; the frame benchmarks will be skipped" >&2
  unset DISPLAY
fi

# Wall times depend on what else runs: the report says how loaded the
# machine was (1-minute load average) when the run began and ended.
load_start="$(cut -d' ' -f1 /proc/loadavg)"

ARGS=(--benchmark_out="$OUT/results.csv" --benchmark_out_format=csv)
[ -n "${BENCH_FILTER:-}" ] && ARGS+=(--benchmark_filter="$BENCH_FILTER")
[ -n "${BENCH_MIN_TIME:-}" ] && ARGS+=(--benchmark_min_time="$BENCH_MIN_TIME")
# The game starts its audio system; OpenAL's null output needs no sound card.
ALSOFT_DRIVERS=null "$BENCH" "${ARGS[@]}"

load_end="$(cut -d' ' -f1 /proc/loadavg)"

python3 "$ROOT/scripts/bench_report.py" "$OUT/results.csv" "$OUT/scaling.svg" "$OUT/results.md"
printf '\nMachine load during this run (1-minute load average, %s cores): %s at the start, %s at the end.\n' \
  "$(nproc)" "$load_start" "$load_end" >>"$OUT/results.md"
echo "bench.sh: wrote $OUT/results.csv, $OUT/results.md and $OUT/scaling.svg"
