#!/usr/bin/env bash
# A session recorded in the program (placements, erases, a reload of
# ai_data.xml, a pause with single steps), opened in the replay viewer:
# seeks to the end, to the start, by the timeline and by keys, steps back and
# forth; each frame's F5 CSV equals contextsteer-sim --frames F --every F of
# the same file byte for byte, the inspector opens on a unit there, and the
# viewer ends without a word on standard error. A
# file that is not a scene, and --spread without --family, are refused before
# any window (no display needed);
# a journal cut in its last line opens and plays to its last whole frame.
# Arguments: the program, the repository root, the scene runner, the viewer.
source "$(dirname "$0")/e2e_lib.sh" "$@"
SIM="$3"
VIEWER="$4"
[ -x "$SIM" ] || e2e_fail "scene runner not built: $SIM"
[ -x "$VIEWER" ] || e2e_fail "viewer not built: $VIEWER"

e2e_make_workdir
cp "$VIEWER" "$E2E_WORK/contextsteer-replay"
log="$E2E_WORK/logs/debug_output.txt"

# A bad file: the runner's message (file and line), status 2, no display.
printf 'units 100 100 5\nobstacle 10\n' >"$E2E_WORK/bad.scene"
status=0
(cd "$E2E_WORK" && env -u DISPLAY ALSOFT_DRIVERS=null timeout 60 ./contextsteer-replay bad.scene </dev/null \
   >"$E2E_WORK/bad.out" 2>"$E2E_WORK/bad.err") || status=$?
[ "$status" = "2" ] || e2e_fail "status $status for a bad scene (want 2): $(cat "$E2E_WORK/bad.err")"
grep -q "^contextsteer-replay: bad.scene:2: " "$E2E_WORK/bad.err" ||
  e2e_fail "no 'bad.scene:2:' message: $(cat "$E2E_WORK/bad.err")"
echo "ok: a bad scene gets '$(head -n 1 "$E2E_WORK/bad.err")' and status 2 without a display"
# --spread is the family's variant: anywhere else a usage error.
for arguments in "--spread bad.scene" "--table crowd --spread"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  (cd "$E2E_WORK" && env -u DISPLAY ALSOFT_DRIVERS=null timeout 60 ./contextsteer-replay $arguments </dev/null \
     >"$E2E_WORK/usage.out" 2>"$E2E_WORK/usage.err") || status=$?
  [ "$status" = "2" ] || e2e_fail "status $status for '$arguments' (want 2)"
  grep -q "^contextsteer-replay: --spread needs --family SEED$" "$E2E_WORK/usage.err" ||
    e2e_fail "no '--spread needs --family SEED' for '$arguments': $(cat "$E2E_WORK/usage.err")"
done
echo "ok: --spread without --family is a usage error with status 2"

e2e_start_xvfb
e2e_start_app
e2e_find_window

# In click mode: a point of interest, a wall, two bursts.
e2e_key space
e2e_key 2
e2e_click_at 450 300
e2e_key 1
for y in 250 282 314 346; do e2e_click_at 600 "$y"; done
e2e_key 3
e2e_click_at 200 300
e2e_click_at 250 450
e2e_expect_counts 10 5 "placed"
# Erases: units, then an obstacle.
e2e_key e
e2e_erase_at 250 450
e2e_key e
e2e_key e
e2e_erase_at 605 255
# A reload of ai_data.xml, as editors save.
sed -e 's/UNITS_TO_SPAWN_ON_CLICK="5"/UNITS_TO_SPAWN_ON_CLICK="3"/' \
    -e 's/DANGER_TOLERANCE="0.3"/DANGER_TOLERANCE="0.45"/' "$E2E_WORK/ai_data.xml" >"$E2E_WORK/ai_data.xml.new"
mv "$E2E_WORK/ai_data.xml.new" "$E2E_WORK/ai_data.xml"
e2e_await_spawn_count 150 150 5 3
sleep 2
# A pause with single steps and a burst between them, then F5.
e2e_key p
e2e_key period
e2e_click_at 300 600
e2e_key period
e2e_key F5
scene=""
for i in $(seq 1 100); do
  scene="$(sed -n 's/^Recording saved: \(.*\)\.scene and .*/\1.scene/p' "$log" 2>/dev/null | tail -n 1)"
  [ -n "$scene" ] && break
  sleep 0.1
done
[ -n "$scene" ] || e2e_fail "F5 saved no recording within 10 s"
case "$scene" in /*) ;; *) scene="$E2E_WORK/$scene" ;; esac
[ -s "$scene" ] || e2e_fail "no recording at $scene"
frames="$(sed -n 's/^frames //p' "$scene" | tail -n 1)"
[ -n "$frames" ] && [ "$frames" -ge 10 ] || e2e_fail "the recording has '$frames' frames"
echo "ok: recorded $(basename "$scene"), $frames frames"
e2e_key p
e2e_expect_clean_exit
cp "$log" "$E2E_WORK/program_log.txt"

# The viewer on the recording.
viewer_pid=""
start_viewer()
{
  saved_count=0 # the viewer starts the log afresh
  (cd "$E2E_WORK" && ALSOFT_DRIVERS=null DISPLAY="$E2E_DISPLAY" exec ./contextsteer-replay "$1" </dev/null \
     >"$E2E_WORK/viewer.out" 2>"$E2E_WORK/viewer.err") &
  E2E_APP_PID=$!
  e2e_find_window
}

saved_count=0
# Presses F5 and waits for the viewer's log line; sets frame_csv and frame.
save_frame()
{
  local i line
  e2e_key F5
  for i in $(seq 1 100); do
    line="$(grep '^Frame saved: ' "$log" 2>/dev/null | sed -n "$((saved_count + 1))p")"
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || e2e_fail "F5 in the viewer saved nothing within 10 s"
  saved_count=$((saved_count + 1))
  frame_csv="$E2E_WORK/${line#Frame saved: }"
  frame="$(echo "$line" | sed -n 's/.*-frame\([0-9]*\)\.csv$/\1/p')"
  [ -n "$frame" ] && [ -s "$frame_csv" ] || e2e_fail "no CSV for '$line'"
}

# The runner works in a folder of its own: every tool of the project starts
# logs/debug_output.txt afresh where it runs, which would cut the viewer's
# log (read by save_frame) under it.
mkdir "$E2E_WORK/runner"
ln -s "$E2E_WORK/assets" "$E2E_WORK/runner/assets"

# The viewer's CSV of the frame equals the runner's of that many frames.
expect_runner_agrees()
{
  local what="$1" file="$2"
  if [ "$frame" = "0" ]; then
    [ "$(cat "$frame_csv")" = "frame,id,x,y,facing,vx,vy" ] || e2e_fail "$what: frame 0 shows units"
  else
    (cd "$E2E_WORK/runner" && "$SIM" --frames "$frame" --every "$frame" "$file" >"$E2E_WORK/runner.csv" 2>/dev/null) ||
      e2e_fail "$what: contextsteer-sim failed on frame $frame"
    if ! cmp -s "$frame_csv" "$E2E_WORK/runner.csv"; then
      diff "$frame_csv" "$E2E_WORK/runner.csv" | head -n 10 >&2
      e2e_fail "$what: the viewer's frame $frame differs from contextsteer-sim --frames $frame --every $frame"
    fi
  fi
  echo "ok: $what: frame $frame equals contextsteer-sim's byte for byte"
}

start_viewer "$scene"
e2e_key End
save_frame
[ "$frame" = "$frames" ] || e2e_fail "End shows frame $frame (want $frames)"
expect_runner_agrees "End" "$scene"
e2e_key Home
save_frame
[ "$frame" = "0" ] || e2e_fail "Home shows frame $frame (want 0)"
expect_runner_agrees "Home" "$scene"
# The middle of the timeline (it runs from x 20 to 760 along the bottom).
e2e_click_at 390 688
save_frame
[ "$frame" -gt 0 ] && [ "$frame" -lt "$frames" ] || e2e_fail "the timeline's middle shows frame $frame"
middle="$frame"
expect_runner_agrees "timeline" "$scene"
# One second forward and one back (a second of recorded time: the frame
# counts differ where the time steps do), then three frames forward and one
# back.
e2e_key Right
e2e_key Right
e2e_key Left
save_frame
[ "$frame" -gt "$middle" ] || e2e_fail "two seconds forward and one back led to frame $frame (from $middle)"
expect_runner_agrees "seconds" "$scene"
before="$frame"
e2e_key period
e2e_key period
e2e_key period
e2e_key comma
save_frame
[ "$frame" = "$((before + 2))" ] || e2e_fail "the steps led to frame $frame (want $((before + 2)))"
expect_runner_agrees "steps" "$scene"

# The inspector on a unit of this frame: the panel appears in the upper left.
read -r ux uy < <(awk -F, 'NR == 2 { printf "%d %d\n", $3, $4 }' "$frame_csv")
[ -n "$ux" ] || e2e_fail "no unit at frame $frame"
xdotool mousemove --window "$E2E_WINDOW" "$ux" "$uy"
sleep 0.3
e2e_screenshot_crop 330x330+0+0 "$E2E_WORK/panel_before.png"
e2e_key i
e2e_await_crop differs 330x330+0+0 "$E2E_WORK/panel_before.png" "$E2E_WORK/panel_after.png" ||
  e2e_fail "I on the unit at $ux,$uy opened no inspector"
echo "ok: the inspector opens on the unit at $ux,$uy in frame $frame"
xdotool key --clearmodifiers Escape
e2e_wait_exit
[ "$E2E_EXIT_STATUS" = "0" ] || e2e_fail "the viewer's exit status $E2E_EXIT_STATUS after Escape (want 0)"
echo "ok: Escape closes the viewer with status 0"
# All went well: nothing on standard error (the memory report is the
# program's, not the viewer's).
[ ! -s "$E2E_WORK/viewer.err" ] || e2e_fail "the viewer wrote on standard error: $(head -n 5 "$E2E_WORK/viewer.err")"
echo "ok: nothing on standard error"

# A journal whose last line was cut while written: the note, then it plays
# to its last whole frame.
journal="$E2E_WORK/cut.scene"
{
  echo "# contextsteer session journal"
  grep -v '^#' "$scene"
  printf 'at %d units 40' "$((frames + 1))"
} >"$journal"
start_viewer cut.scene
grep -q "cut.scene:[0-9]*: " "$E2E_WORK/viewer.err" || e2e_fail "no note on the cut line: $(cat "$E2E_WORK/viewer.err")"
e2e_key End
save_frame
[ "$frame" = "$frames" ] || e2e_fail "the cut journal ends at frame $frame (want $frames)"
expect_runner_agrees "cut journal" "$journal"
xdotool key --clearmodifiers Escape
e2e_wait_exit
[ "$E2E_EXIT_STATUS" = "0" ] || e2e_fail "the viewer's exit status $E2E_EXIT_STATUS on the journal (want 0)"
