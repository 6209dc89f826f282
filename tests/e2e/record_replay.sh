#!/usr/bin/env bash
# A real session (bursts, obstacles and points of interest in both click
# modes, held placement, erases in several modes, R, a live rename-over of
# ai_data.xml, movement, a pause with a single step), saved with F5, replays headless to the saved CSV
# byte for byte: on the batched step, on the reference step and on 1 thread.
# Arguments: the program, the repository root, the scene runner.
source "$(dirname "$0")/e2e_lib.sh" "$@"
SIM="$3"
[ -x "$SIM" ] || e2e_fail "scene runner not built: $SIM"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window
e2e_expect_counts 0 0 "empty at start"

# Hold placement (the start mode) of points of interest, then of units.
hold_until()
{
  local x="$1" y="$2" what="$3" more="$4" start i now
  xdotool mousemove --window "$E2E_WINDOW" "$x" "$y"
  sleep 0.1
  start="$($what)"
  xdotool mousedown 1
  for i in $(seq 1 100); do
    now="$($what)"
    [ -n "$now" ] && [ "$now" -ge "$((start + more))" ] && break
    sleep 0.1
  done
  xdotool mouseup 1
  sleep 0.2
  [ -n "$now" ] && [ "$now" -ge "$((start + more))" ] || e2e_fail "holding at $x,$y placed too little"
}
hold_until 1000 200 e2e_concerns 3
e2e_key 3
hold_until 200 350 e2e_units 10
echo "ok: held placement of points of interest and units"

# Click placement: a wall of obstacles, another point of interest, bursts.
e2e_key space
e2e_key 1
for y in 250 282 314 346; do e2e_click_at 600 "$y"; done
e2e_key 2
e2e_click_at 1000 500
e2e_key 3
e2e_click_at 300 120
e2e_click_at 150 600

# Erases: UNITS near the held burst, then OBSTACLES on the wall.
e2e_key e
e2e_erase_at 200 350
e2e_key e
e2e_key e
e2e_erase_at 605 255
echo "ok: erased in UNITS and OBSTACLES modes ($(e2e_title))"
sleep 1

# R, then a new scene.
e2e_key r
e2e_expect_counts 0 0 "R empties the scene"
e2e_key 2
e2e_click_at 900 200
e2e_key 1
e2e_click_at 500 300
e2e_click_at 500 332
e2e_key 3
e2e_click_at 200 300
e2e_expect_counts 5 3 "a new scene after R"

# A live rewrite of ai_data.xml, as editors save: a new file renamed over.
sed -e 's/UNITS_TO_SPAWN_ON_CLICK="5"/UNITS_TO_SPAWN_ON_CLICK="3"/' \
    -e 's/DANGER_TOLERANCE="0.3"/DANGER_TOLERANCE="0.45"/' \
    -e 's/NUMBER_OF_DIRECTIONS="16"/NUMBER_OF_DIRECTIONS="12"/' \
    "$E2E_WORK/ai_data.xml" >"$E2E_WORK/ai_data.xml.new"
grep -q 'UNITS_TO_SPAWN_ON_CLICK="3"' "$E2E_WORK/ai_data.xml.new" || e2e_fail "could not prepare the new ai_data.xml"
mv "$E2E_WORK/ai_data.xml.new" "$E2E_WORK/ai_data.xml"
e2e_await_spawn_count 250 550 5 3
echo "ok: the reloaded constants are in use"
e2e_key e   # ALL
e2e_click_at 700 600
e2e_erase_at 900 205
e2e_click_at 400 100

# Movement; then, paused, a burst, one single step and another burst after
# it, and F5 while still paused: paused frames add no time step, and the last
# burst comes after the last update.
sleep 3
e2e_key 3
e2e_key p
e2e_click_at 1000 600
e2e_key period
e2e_click_at 1100 100
e2e_key F5
e2e_await_saved_scene || e2e_fail "F5 saved no recording within 10 s"
scene="$E2E_SAVED_SCENE"
csv="${scene%.scene}.csv"
[ -s "$csv" ] || e2e_fail "no CSV beside $scene"
rows=$(( $(wc -l <"$csv") - 1 ))
[ "$rows" -ge 5 ] || e2e_fail "the saved CSV has $rows units (want several)"
grep -q "^at [0-9]* constants .*NUMBER_OF_DIRECTIONS=12" "$scene" || e2e_fail "the reload is not in the scene"
frames="$(sed -n 's/^frames //p' "$scene")"
grep -q "^at $((frames + 1)) units 1100 100 3\$" "$scene" || e2e_fail "the burst after the single step is not the last action"
echo "ok: F5 saved $(basename "$scene") with $rows units"
e2e_key p
e2e_expect_clean_exit

# The replay must not depend on the ai_data.xml it finds.
sed -i 's/DANGER_TOLERANCE="[^"]*"/DANGER_TOLERANCE="0.9"/' "$E2E_WORK/ai_data.xml"
e2e_expect_replays "$SIM" "$scene" "$csv"
