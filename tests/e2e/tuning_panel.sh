#!/usr/bin/env bash
# The tuning panel (T): dragging the DANGER_TOLERANCE slider with the mouse
# rewrites that one attribute of ai_data.xml (the comment and every other
# byte stay), the world takes the new value from a following frame (the
# journal records it), the drag places nothing; typing into a field triggers
# no binding; the session then saved with F5 replays byte for byte; Dear
# ImGui leaves no file of its own in the working folder.
# Arguments: the program, the repository root, the scene runner.
source "$(dirname "$0")/e2e_lib.sh" "$@"
SIM="$3"
[ -x "$SIM" ] || e2e_fail "scene runner not built: $SIM"

# Where the panel's first slider and its exact field are (the panel at the
# upper right: x 812 to 1192).
SLIDER_Y=78
SLIDER_LEFT=826
SLIDER_RIGHT=960
FIELD_X=1050

e2e_make_workdir
cp "$E2E_WORK/ai_data.xml" "$E2E_WORK/ai_data.shipped"
grep -q '<!--' "$E2E_WORK/ai_data.xml" || e2e_fail "the shipped ai_data.xml has no comment to keep"
e2e_start_xvfb
e2e_start_app
e2e_find_window
journal="$(ls -t "$E2E_WORK"/recordings/session-*.scene | head -n 1)"

e2e_key space
e2e_key 2
e2e_click_at 600 350
e2e_key 3
e2e_click_at 300 350
e2e_expect_counts 5 1 "a scene to tune"

tolerance() { sed -n 's/.*DANGER_TOLERANCE="\([^"]*\)".*/\1/p' "$E2E_WORK/ai_data.xml"; }

e2e_key t
sleep 1
# A drag as a hand makes it: press on the slider, move right in steps, let go.
xdotool mousemove --window "$E2E_WINDOW" 866 "$SLIDER_Y"
sleep 0.3
xdotool mousedown 1
sleep 0.2
for x in $(seq 870 10 "$SLIDER_RIGHT"); do
  xdotool mousemove --window "$E2E_WINDOW" "$x" "$SLIDER_Y"
  sleep 0.05
done
sleep 0.2
xdotool mouseup 1
value=""
for i in $(seq 1 50); do
  value="$(tolerance)"
  [ -n "$value" ] && [ "$value" != "0.3" ] && break
  sleep 0.1
done
[ -n "$value" ] && [ "$value" != "0.3" ] || e2e_fail "the drag did not change DANGER_TOLERANCE in ai_data.xml"
sed "s/DANGER_TOLERANCE=\"$value\"/DANGER_TOLERANCE=\"0.3\"/" "$E2E_WORK/ai_data.xml" | cmp -s - "$E2E_WORK/ai_data.shipped" ||
  e2e_fail "the slider changed more of ai_data.xml than DANGER_TOLERANCE: $(diff "$E2E_WORK/ai_data.shipped" "$E2E_WORK/ai_data.xml")"
echo "ok: the drag wrote DANGER_TOLERANCE=\"$value\" and nothing else"
e2e_expect_counts 5 1 "the drag placed nothing"

# The world reads the reloaded file in a following frame: the journal has it
# (as the float it became, written with 9 digits).
took()
{
  awk -v want="$1" '/^at [0-9]+ constants DANGER_TOLERANCE=/ {
      split($0, a, "DANGER_TOLERANCE="); split(a[2], b, " ")
      if (sprintf("%.5f", b[1]) == sprintf("%.5f", want)) found = 1
    } END { exit !found }' "$journal"
}
found=""
for i in $(seq 1 100); do
  took "$value" && found=1 && break
  sleep 0.1
done
[ -n "$found" ] || e2e_fail "the world never took DANGER_TOLERANCE=$value (journal: $(grep constants "$journal"))"
echo "ok: the units steer with the new value"

# Typing into the exact field: R, E and Space would reset, switch the erase
# mode and the click mode if a binding saw them.
xdotool mousemove --window "$E2E_WINDOW" "$FIELD_X" "$SLIDER_Y"
sleep 0.3
xdotool mousedown 1
sleep 0.15
xdotool mouseup 1
sleep 0.3
xdotool key --clearmodifiers End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
  BackSpace BackSpace BackSpace BackSpace
sleep 0.1
xdotool type --delay 80 "0.25"
xdotool key --clearmodifiers r e space
sleep 0.2
xdotool key --clearmodifiers Return
for i in $(seq 1 50); do
  [ "$(tolerance)" = "0.25" ] && break
  sleep 0.1
done
[ "$(tolerance)" = "0.25" ] || e2e_fail "the typed value did not reach ai_data.xml (DANGER_TOLERANCE=\"$(tolerance)\")"
e2e_expect_counts 5 1 "typing into the panel triggered no binding"
# Move off the panel (the keyboard is the world's again), close it, save.
xdotool mousemove --window "$E2E_WINDOW" 400 500
sleep 0.3
e2e_key t
e2e_click_at 200 200
e2e_expect_counts 10 1 "clicks reach the world with the panel closed"
sleep 1
e2e_key F5
e2e_await_saved_scene || e2e_fail "F5 saved no recording within 10 s"
scene="$E2E_SAVED_SCENE"
e2e_expect_clean_exit
for name in imgui.ini imgui_log.txt; do
  [ ! -e "$E2E_WORK/$name" ] || e2e_fail "Dear ImGui wrote $name into the working folder"
done
(cd "$E2E_WORK" && "$SIM" "$scene" >"$E2E_WORK/replay.csv" 2>"$E2E_WORK/replay.err") ||
  e2e_fail "contextsteer-sim failed: $(cat "$E2E_WORK/replay.err")"
cmp -s "${scene%.scene}.csv" "$E2E_WORK/replay.csv" || e2e_fail "the tuned session does not replay to its saved CSV"
echo "ok: the tuned session replays byte for byte"
