#!/usr/bin/env bash
# The neighbour behaviours' cost on the batched step: the crowd table scene
# (5000 units spread over the world) and the spread family's first seeds,
# each behaviour alone and all three, against the same scene with them off,
# runs interleaved (REPEAT rounds; each figure is the median over the rounds
# of contextsteer-sim --bench's median ms per frame). Then the reference step
# with all three on (FRAMES_REFERENCE frames), for the speed-up.
#   scripts/bench-neighbours.sh [BUILD_DIR]
# Environment: REPEAT (3), FRAMES (150), FRAMES_REFERENCE (4), SEEDS ("1 2 3 4 5 6"), THREADS,
# GROUP (neighbours; steady: map memory and sub-slot steering, alone and both,
# instead of the neighbour behaviours).
# Prints a Markdown table.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SIM="$BUILD/contextsteer-sim"
REPEAT="${REPEAT:-3}"
FRAMES="${FRAMES:-150}"
FRAMES_REFERENCE="${FRAMES_REFERENCE:-4}"
SEEDS="${SEEDS:-1 2 3 4 5 6}"
# THREADS, when set, is the steering threads of every run (default: one per core).
THREAD_OPTION=()
[ -n "${THREADS:-}" ] && THREAD_OPTION=(--threads "$THREADS")
cd "$ROOT"

if [ "${GROUP:-neighbours}" = steady ]; then
  declare -A SETTINGS=(
    [off]=""
    [memory]="--set MAP_MEMORY=0.5"
    [subslot]="--set SUBSLOT_STEERING=1"
    [all]="--set MAP_MEMORY=0.5 --set SUBSLOT_STEERING=1"
  )
  ORDER=(off memory subslot all)
  TITLES="memory 0.5 | sub-slot | both"
else
  declare -A SETTINGS=(
    [off]=""
    [separation]="--set SEPARATION_DISTANCE=20"
    [alignment]="--set NEIGHBOUR_DISTANCE=60 --set ALIGNMENT_WEIGHT=0.5"
    [cohesion]="--set NEIGHBOUR_DISTANCE=60 --set COHESION_WEIGHT=0.3"
    [all]="--set SEPARATION_DISTANCE=20 --set NEIGHBOUR_DISTANCE=60 --set ALIGNMENT_WEIGHT=0.5 --set COHESION_WEIGHT=0.3"
  )
  ORDER=(off separation alignment cohesion all)
  TITLES="separation | alignment | cohesion | all three"
fi

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
msPerFrame() { sed -n 's/^ms per frame: min [0-9.]*  median \([0-9.]*\) .*/\1/p'; }

scenes=("--table crowd")
for seed in $SEEDS; do scenes+=("--family $seed --spread"); done

echo "| scene | units | off ms | $TITLES | all / off | reference all ms | speed-up |"
echo "|---|---:|$(printf -- '---:|%.0s' "${ORDER[@]}")---:|---:|---:|"
for scene in "${scenes[@]}"; do
  declare -A runs=()
  for round in $(seq 1 "$REPEAT"); do
    for name in "${ORDER[@]}"; do
      # shellcheck disable=SC2086
      ms="$("$SIM" --bench --frames "$FRAMES" "${THREAD_OPTION[@]}" ${SETTINGS[$name]} $scene 2>/dev/null | msPerFrame)"
      runs[$name]+="$ms "
    done
  done
  # shellcheck disable=SC2086
  units="$("$SIM" --bench --frames 2 $scene 2>/dev/null | sed -n 's/^units: \([0-9]*\) .*/\1/p')"
  declare -A med=()
  for name in "${ORDER[@]}"; do med[$name]="$(tr ' ' '\n' <<<"${runs[$name]}" | grep . | median)"; done
  # shellcheck disable=SC2086
  ref="$("$SIM" --bench --reference --frames "$FRAMES_REFERENCE" ${SETTINGS[all]} $scene 2>/dev/null | msPerFrame)"
  ratio="$(awk -v a="${med[all]}" -v b="${med[off]}" 'BEGIN {printf "%.2f", a / b}')"
  speedup="$(awk -v a="$ref" -v b="${med[all]}" 'BEGIN {printf "%.0f", a / b}')"
  row="| ${scene#--} | $units"
  for name in "${ORDER[@]}"; do row+=" | ${med[$name]}"; done
  echo "$row | $ratio | $ref | $speedup |"
done
