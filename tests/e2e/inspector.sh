#!/usr/bin/env bash
# The unit inspector, pause and single step: I selects the unit nearest the
# cursor and the panel in the upper-left corner shows its decision; P pauses
# (nothing in the world moves, the title's frame rate goes on), the period
# key advances the paused world by one update, the paused panel follows the
# world as it is edited, erasing the unit closes the panel, and resuming
# after a long pause makes no unit jump.
source "$(dirname "$0")/e2e_lib.sh" "$@"

PANEL="330x340+4+4"        # the inspector panel and its surroundings
MARKER="120x30+540+2"      # where "PAUSED" shows (top centre)
WORLD="760x260+160+260"    # both bursts of units, the obstacle and the points of interest
BAND="1200x240+0+340"      # the second burst's way to its point of interest and beyond

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window
e2e_expect_counts 0 0 "empty at start"
e2e_key v                   # no debug lines: only sprites move
e2e_key space               # one placement per click
w="$E2E_WORK"
e2e_screenshot_crop "$PANEL" "$w/panel-empty.png"
e2e_screenshot_crop "$MARKER" "$w/marker-off.png"

e2e_key p
e2e_await_crop differs "$MARKER" "$w/marker-off.png" "$w/marker-on.png" || e2e_fail "P shows no PAUSED marker"
paused_at=$SECONDS
echo "ok: P shows the PAUSED marker"

# A scene built while paused: nothing moves until the world runs again.
e2e_key 1
e2e_click_at 560 300        # an obstacle beside the first burst
e2e_key 2
e2e_click_at 900 316        # points of interest
e2e_click_at 560 450
e2e_key 3
e2e_click_at 520 316        # burst A, next to the obstacle
e2e_click_at 200 450        # burst B
e2e_expect_counts 10 3 "two bursts, an obstacle and two points of interest"

xdotool mousemove --window "$E2E_WINDOW" 520 316
sleep 0.1
e2e_key i
e2e_await_crop differs "$PANEL" "$w/panel-empty.png" "$w/panel-a.png" || e2e_fail "I near a unit opens no panel"
echo "ok: I near a unit opens the panel"
xdotool mousemove --window "$E2E_WINDOW" 200 450
sleep 0.1
e2e_key i
e2e_await_crop differs "$PANEL" "$w/panel-a.png" "$w/panel-b.png" || e2e_fail "selecting another unit leaves the panel as it was"
echo "ok: selecting another unit changes the panel"
xdotool mousemove --window "$E2E_WINDOW" 520 316
sleep 0.1
e2e_key i
e2e_await_crop matches "$PANEL" "$w/panel-a.png" "$w/panel-a2.png" ||
  e2e_fail "selecting the first unit again does not show its panel as before (the paused world changed?)"
echo "ok: the first unit's panel again, unchanged while paused"

# Paused: over at least a second and several title updates, no pixel of the
# world moves, while the frame rate in the title keeps being rewritten.
e2e_screenshot_crop "$WORLD" "$w/world-1.png"
start=$SECONDS
changes=0
last="$(e2e_fps)"
for i in $(seq 1 100); do
  sleep 0.1
  now="$(e2e_fps)"
  [ -n "$now" ] && [ "$now" != "$last" ] && changes=$((changes + 1))
  last="$now"
  [ "$changes" -ge 3 ] && [ $((SECONDS - start)) -ge 2 ] && break
done
[ "$changes" -ge 3 ] || e2e_fail "the title's frame rate changed $changes times while paused (want 3)"
e2e_screenshot_crop "$WORLD" "$w/world-2.png"
e2e_images_differ "$w/world-1.png" "$w/world-2.png" && e2e_fail "units moved while paused"
echo "ok: paused, nothing moves while the title's frame rate changed $changes times"

# One step: the world moves once, then stays.
e2e_screenshot_crop "$PANEL" "$w/panel-before-step.png"
e2e_key period
e2e_await_crop differs "$WORLD" "$w/world-2.png" "$w/world-3.png" || e2e_fail "the period key moved nothing"
sleep 1
e2e_screenshot_crop "$WORLD" "$w/world-4.png"
e2e_images_differ "$w/world-3.png" "$w/world-4.png" && e2e_fail "the world went on moving after one step"
echo "ok: the period key moves the paused world once"

# An obstacle placed next to the selected, paused unit changes its panel.
e2e_screenshot_crop "$PANEL" "$w/panel-3.png"
e2e_key 1
e2e_click_at 490 340
e2e_expect_counts 10 4 "an obstacle next to the selected unit"
e2e_await_crop differs "$PANEL" "$w/panel-3.png" "$w/panel-4.png" || e2e_fail "the new obstacle left the paused panel unchanged"
echo "ok: an obstacle next to the paused unit changes its panel"

# Erasing the selected unit closes the panel.
e2e_erase_at 520 316
e2e_expect_counts 5 4 "burst A erased"
e2e_await_crop matches "$PANEL" "$w/panel-empty.png" "$w/panel-closed.png" || e2e_fail "the panel stayed after its unit was erased"
echo "ok: erasing the selected unit closes the panel"

# Resume after 6 s of pause: the first picture that shows burst B moving may
# show it only as far as it can travel in the time that passed since the key
# (220 px/s at most, plus one frame begun before the key and the picture's
# own margin), not through the pause (to the right edge, 1000 px away).
while [ $((SECONDS - paused_at)) -lt 7 ]; do sleep 0.2; done
e2e_screenshot_crop "$BAND" "$w/band-paused.png"
t0="$(date +%s.%N)"
xdotool key --clearmodifiers p
moved=""
for i in $(seq 1 100); do
  e2e_screenshot_crop "$BAND" "$w/band-moved.png"
  if e2e_images_differ "$w/band-paused.png" "$w/band-moved.png"; then moved=1; break; fi
done
t1="$(date +%s.%N)"
[ -n "$moved" ] || e2e_fail "burst B did not move after P"
box="$(convert "$w/band-paused.png" "$w/band-moved.png" -compose difference -composite -colorspace gray \
        -threshold 10% -format '%@' info:)"
extent="$(echo "$box" | sed -n 's/^\([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' | awk '{print ($1 > $2) ? $1 : $2}')"
limit="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", 220 * (b - a + 0.3) + 48 }')"
[ -n "$extent" ] || e2e_fail "could not measure the units' travel ($box)"
[ "$extent" -le "$limit" ] || e2e_fail "after resuming, burst B moved across $extent px (at most $limit px without a jump)"
echo "ok: resuming after the pause: burst B moved across $extent px in the first picture (limit $limit)"
e2e_expect_clean_exit
