#!/usr/bin/env bash
# Takes the README's screenshots: builds the program, starts it under its own
# Xvfb, places a small scene with the mouse and saves the window as
# docs/screenshot.png; then pauses, places a burst of units against the wall,
# inspects one of them and saves docs/inspector.png; then runs on with the
# tuning panel open and saves docs/tuning.png.
#   scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target contextsteer

export ALSOFT_DRIVERS=null
source "$ROOT/tests/e2e/e2e_lib.sh" "$BUILD/contextsteer" "$ROOT"
e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window

e2e_key space                    # click placement: one item per click
e2e_click_at 950 220             # points of interest
e2e_click_at 980 520
e2e_key 1                        # a wall of obstacles between them and the units
for y in 260 292 324 356 388 420; do e2e_click_at 640 "$y"; done
e2e_click_at 820 430
e2e_key 3                        # bursts of units
e2e_click_at 580 330
e2e_click_at 560 470
e2e_click_at 700 130
e2e_click_at 760 640
sleep 1.2
import -window "$E2E_WINDOW" "$ROOT/docs/screenshot.png"
echo "wrote docs/screenshot.png ($(e2e_title))"
e2e_key p                        # pause: the new burst stays where it is placed
e2e_click_at 608 340             # units right against the wall
xdotool mousemove --window "$E2E_WINDOW" 608 340
sleep 0.1
e2e_key i                        # inspect the one nearest the cursor
sleep 0.8
import -window "$E2E_WINDOW" "$ROOT/docs/inspector.png"
echo "wrote docs/inspector.png"
e2e_key p                        # running again, the inspector still open
xdotool mousemove --window "$E2E_WINDOW" 400 600
e2e_key t                        # the tuning panel, its measures filling in
sleep 2.5
import -window "$E2E_WINDOW" "$ROOT/docs/tuning.png"
echo "wrote docs/tuning.png"
e2e_key Escape
