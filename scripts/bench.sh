#!/usr/bin/env bash
# Builds a Release build and runs contextsteer-bench once: the steering step
# over the scene table (optimised next to the reference), its growth with the
# number of units, and whole frames of the windowed game under a private Xvfb
# server. Writes, into bench/:
#   results.csv    every benchmark, as Google Benchmark's CSV
#   results.md     per scene: optimised ms, reference ms, ratio; the frame phases
#   scaling.svg    step time against units, optimised and reference
#
# Environment:
#   BUILD_DIR         build folder (default: build/)
#   BENCH_FILTER      a --benchmark_filter regex, to run only some benchmarks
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

XVFB_PID=""
WORK="$(mktemp -d "${TMPDIR:-/tmp}/contextsteer-bench-sh.XXXXXX")"
cleanup()
{
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# A private Xvfb on the first free display number in 150..249. Two scripts may
# race for one number; a display counts as ours only once its lock file names
# our server's pid.
start_xvfb()
{
  local n i
  for n in $(seq 150 249); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 1 50); do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$XVFB_PID" ] &&
         DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  return 1
}

if [ "${BENCH_NO_DISPLAY:-}" = "1" ]; then
  unset DISPLAY
elif command -v Xvfb >/dev/null 2>&1 && start_xvfb; then
  echo "bench.sh: frame benchmarks on Xvfb $DISPLAY"
else
  echo "bench.sh: no Xvfb display; the frame benchmarks will be skipped" >&2
  unset DISPLAY
fi

ARGS=(--benchmark_out="$OUT/results.csv" --benchmark_out_format=csv)
[ -n "${BENCH_FILTER:-}" ] && ARGS+=(--benchmark_filter="$BENCH_FILTER")
[ -n "${BENCH_MIN_TIME:-}" ] && ARGS+=(--benchmark_min_time="$BENCH_MIN_TIME")
# The game starts its audio system; OpenAL's null output needs no sound card.
ALSOFT_DRIVERS=null "$BENCH" "${ARGS[@]}"

python3 "$ROOT/scripts/bench_report.py" "$OUT/results.csv" "$OUT/scaling.svg" "$OUT/results.md"
echo "bench.sh: wrote $OUT/results.csv, $OUT/results.md and $OUT/scaling.svg"
