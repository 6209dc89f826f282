#!/usr/bin/env bash
# Placing with the left button, erasing with the right button by erase mode,
# and reset, as seen in the window title's counts.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window
e2e_expect_counts 0 0 "empty at start"

# Hold placement (the start mode): holding the button places a point of
# interest every frame.
xdotool mousemove --window "$E2E_WINDOW" 150 150
sleep 0.1
# The button stays down until the title shows several placements (up to
# 10 s: how many frames pass in a given time depends on the machine).
xdotool mousedown 1
for i in $(seq 1 100); do
  held="$(e2e_concerns)"
  [ -n "$held" ] && [ "$held" -gt 2 ] && break
  sleep 0.1
done
xdotool mouseup 1
sleep 0.3
[ -n "$held" ] && [ "$held" -gt 2 ] || e2e_fail "holding the button placed '$held' concerns (want several)"
held="$(e2e_concerns)"
echo "ok: holding placed $held points of interest"
e2e_key r
e2e_expect_counts 0 0 "R empties the scene"

# Click placement from here on: one placement per click.
e2e_key space

# Units first, while nothing attracts them, so they stay where they appear.
e2e_key 3
e2e_click_at 600 400
e2e_expect_counts 5 0 "one click in unit mode places UNITS_TO_SPAWN_ON_CLICK units"
e2e_key 1
e2e_click_at 300 300
e2e_expect_counts_stay 5 1 "one click in obstacle mode places one obstacle"

# Erase mode UNITS: the obstacle under the cursor stays, units near it go.
e2e_key e
e2e_erase_at 310 310
e2e_expect_counts_stay 5 1 "UNITS mode leaves the obstacle"
e2e_erase_at 610 405
e2e_expect_counts 0 1 "UNITS mode erases the units within reach"

# OBSTACLES mode (ALL CONCERNS, then OBSTACLES).
e2e_key e
e2e_key e
e2e_key 2
e2e_click_at 100 100
e2e_expect_counts 0 2 "a point of interest joins the obstacle"
e2e_erase_at 110 110
e2e_expect_counts_stay 0 2 "OBSTACLES mode leaves the point of interest"
e2e_erase_at 332 332
e2e_expect_counts 0 1 "OBSTACLES mode erases on the rectangle's right and bottom edges (inclusive)"

# INTERSTS mode.
e2e_key e
e2e_erase_at 110 110
e2e_expect_counts 0 0 "INTERSTS mode erases the point of interest"

# ALL mode erases both kinds and units; then R empties everything.
e2e_key e
e2e_click_at 700 200
e2e_key 1
e2e_click_at 900 200
e2e_key 3
e2e_click_at 900 500
e2e_expect_counts 5 2 "placed again"
e2e_erase_at 905 205
e2e_expect_counts_stay 5 1 "ALL mode erases the obstacle"
e2e_key r
e2e_expect_counts 0 0 "R empties the scene"
