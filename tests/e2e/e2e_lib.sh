# Shared helpers of the window tests. Each test script sources this file with
# two arguments: the built program and the repository root.
#
# A test gets its own working folder (a copy of the program, assets/,
# ai_data.xml and an empty logs/), its own Xvfb server on a free display
# number, and a trap that stops both by pid.
set -u

E2E_PROGRAM="$1"
E2E_SOURCE_DIR="$2"
E2E_WORK=""
E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_DISPLAY=""
E2E_WINDOW=""

e2e_fail()
{
  echo "FAIL: $*" >&2
  if [ -n "$E2E_WORK" ] && [ -f "$E2E_WORK/logs/debug_output.txt" ]; then
    echo "--- debug_output.txt" >&2
    cat "$E2E_WORK/logs/debug_output.txt" >&2
  fi
  exit 1
}

e2e_cleanup()
{
  if [ -n "$E2E_APP_PID" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; then
    kill "$E2E_APP_PID" 2>/dev/null
    sleep 0.2
    kill -9 "$E2E_APP_PID" 2>/dev/null
  fi
  if [ -n "$E2E_XVFB_PID" ] && kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
    kill "$E2E_XVFB_PID" 2>/dev/null
    wait "$E2E_XVFB_PID" 2>/dev/null
  fi
  if [ -n "$E2E_WORK" ] && [ -z "${E2E_KEEP:-}" ]; then
    rm -rf "$E2E_WORK"
  fi
}
trap e2e_cleanup EXIT

# The working folder. The program is copied in too: its constant watcher
# looks for ai_data.xml upward from the executable's own folder, and this
# way it watches the test's copy instead of the repository's.
e2e_make_workdir()
{
  [ -x "$E2E_PROGRAM" ] || e2e_fail "program not built: $E2E_PROGRAM"
  E2E_WORK="$(mktemp -d "${TMPDIR:-/tmp}/contextsteer-e2e.XXXXXX")"
  cp -r "$E2E_SOURCE_DIR/assets" "$E2E_WORK/assets"
  cp "$E2E_SOURCE_DIR/ai_data.xml" "$E2E_WORK/ai_data.xml"
  mkdir "$E2E_WORK/logs"
  cp "$E2E_PROGRAM" "$E2E_WORK/contextsteer"
}

# Starts Xvfb on the first display number in 150..249 that is free and
# exports DISPLAY; returns 1 when none could be started. Two scripts may race
# for one number: the loser's server exits, while the winner's already
# answers on that display. So a display counts as ours only once its lock
# file names our server's pid. E2E_WORK must hold the folder for its log.
# -noreset: by default an X server resets itself each time its last client
# disconnects, and closes every connection that is still being set up while
# it does. The tests' short-lived clients (xdpyinfo, each xdotool call, the
# window listers of display_retry.sh) leave it without clients again and
# again, so the program's own connection, opened at al_init, was now and then
# closed under it: XOpenDisplay failed (Allegro then starts without an X
# connection and knows 0 monitors) or, when the close came before the
# connection's first write, the program died of SIGPIPE (status 141). A
# desktop's server does not reset while its session lasts; neither does the
# tests' one now.
e2e_try_start_xvfb()
{
  local n i
  for n in $(seq 150 249); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    for i in $(seq 1 50); do
      kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
      if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$E2E_XVFB_PID" ] &&
         DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        E2E_DISPLAY=":$n"
        export DISPLAY="$E2E_DISPLAY"
        return 0
      fi
      sleep 0.1
    done
    kill "$E2E_XVFB_PID" 2>/dev/null
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
  done
  return 1
}

e2e_start_xvfb()
{
  e2e_try_start_xvfb || e2e_fail "no free X display for Xvfb"
}

# Runs the program in the working folder on the test's display. Standard
# input is closed so the final key wait returns at once.
e2e_start_app()
{
  (cd "$E2E_WORK" && ALSOFT_DRIVERS=null DISPLAY="$E2E_DISPLAY" exec ./contextsteer </dev/null \
     >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") &
  E2E_APP_PID=$!
}

# Waits for the window whose title starts with "Boids:" and puts the pointer
# over it, so that key presses reach it (Xvfb has no window manager; the
# keyboard focus follows the pointer).
# xdotool search walks the window tree and gives up with an X error when a
# window vanishes under it (Mesa and Allegro make and destroy helper windows
# while the display is created), so each query is made afresh until the
# window is there, rather than once with --sync.
e2e_await_window()
{
  local i
  E2E_WINDOW=""
  for i in $(seq 1 300); do
    E2E_WINDOW="$(xdotool search --name '^Boids:' 2>/dev/null | head -n 1)"
    [ -n "$E2E_WINDOW" ] && return 0
    kill -0 "$E2E_APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

e2e_find_window()
{
  if ! e2e_await_window; then
    kill -0 "$E2E_APP_PID" 2>/dev/null && e2e_fail "no 'Boids:' window within 30 s"
    e2e_wait_exit
    e2e_fail "the program ended with status $E2E_EXIT_STATUS before its window appeared"
  fi
  xdotool mousemove --window "$E2E_WINDOW" 600 350
  sleep 0.3
}

e2e_title() { xdotool getwindowname "$E2E_WINDOW" 2>/dev/null; }
e2e_units() { e2e_title | sed -n 's/^Boids: \([0-9]*\) | .*/\1/p'; }
e2e_concerns() { e2e_title | sed -n 's/.*| Points of Interest: \([0-9]*\) | .*/\1/p'; }
e2e_fps() { e2e_title | sed -n 's/.*| FPS: \([0-9.]*\)$/\1/p'; }

# Waits up to 10 s for the title's counts to be "units concerns".
e2e_expect_counts()
{
  local units="$1" concerns="$2" what="$3" i
  for i in $(seq 1 100); do
    if [ "$(e2e_units)" = "$units" ] && [ "$(e2e_concerns)" = "$concerns" ]; then
      echo "ok: $what ($(e2e_title))"
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "$what: expected $units units and $concerns concerns, title is '$(e2e_title)'"
}

# The counts stay as they are for half a second (nothing more arrives).
e2e_expect_counts_stay()
{
  sleep 0.5
  e2e_expect_counts "$@"
}

e2e_key()
{
  xdotool key --clearmodifiers "$1"
  sleep 0.15
}

e2e_click_at()
{
  xdotool mousemove --window "$E2E_WINDOW" "$1" "$2"
  sleep 0.1
  xdotool click 1
  sleep 0.15
}

# Holds the right button at a spot for a few frames.
e2e_erase_at()
{
  xdotool mousemove --window "$E2E_WINDOW" "$1" "$2"
  sleep 0.1
  xdotool mousedown 3
  sleep 0.2
  xdotool mouseup 3
  sleep 0.15
}

# Waits up to 15 s for the program to end; its exit status goes to
# E2E_EXIT_STATUS ("timeout" if it did not end).
E2E_EXIT_STATUS=""
e2e_wait_exit()
{
  local i
  E2E_EXIT_STATUS="timeout"
  for i in $(seq 1 150); do
    if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
      E2E_EXIT_STATUS=0
      wait "$E2E_APP_PID" || E2E_EXIT_STATUS=$?
      E2E_APP_PID=""
      return 0
    fi
    sleep 0.1
  done
}

# Presses Escape and checks a clean end: exit status 0, then the two memory
# reports on standard output with no allocation alive in either. $1 is the
# function that reports a failure (default e2e_fail).
e2e_expect_clean_exit()
{
  local fail="${1:-e2e_fail}" start=$SECONDS out reports
  xdotool key --clearmodifiers Escape
  e2e_wait_exit
  [ "$E2E_EXIT_STATUS" = "0" ] || "$fail" "exit status $E2E_EXIT_STATUS after Escape (want 0)"
  echo "ok: Escape exits with 0 in $((SECONDS - start)) s"

  out="$E2E_WORK/stdout.txt"
  reports="$(grep -c '^Current memory allocations:' "$out")"
  [ "$reports" = "2" ] || { head -n 50 "$out" >&2; "$fail" "$reports memory reports (want 2)"; }
  if grep -q '^address:' "$out"; then
    head -n 50 "$out" >&2
    "$fail" "allocations still alive at exit"
  fi
  echo "ok: two memory reports, no live allocation"
}

# A crop of the window's screenshot, written to $2.
e2e_screenshot_crop()
{
  local geometry="$1" out="$2"
  import -window "$E2E_WINDOW" "$E2E_WORK/full.png" || e2e_fail "import failed"
  convert "$E2E_WORK/full.png" -crop "$geometry" +repage "$out"
}

# Whether two pictures differ in any pixel. An error of the comparing tool
# (a missing or unreadable file, pictures of different sizes) fails the test
# instead of counting as either answer.
e2e_images_differ()
{
  local ae status=0
  ae="$(compare -metric AE "$1" "$2" null: 2>&1)" || status=$?
  case "$status" in
    0) return 1 ;;
    1) return 0 ;;
    *) e2e_fail "could not compare $1 with $2: $ae" ;;
  esac
}

# Takes crops of the window ($1 geometry, written to $3) until one differs
# from the picture $2 ("differs") or equals it ("matches"), for up to 10 s:
# a redraw after a key press comes a frame or more later, and how much later
# depends on the machine. Returns 1 when the wait ran out.
e2e_await_crop()
{
  local want="$1" geometry="$2" reference="$3" out="$4" i
  for i in $(seq 1 50); do
    e2e_screenshot_crop "$geometry" "$out"
    if e2e_images_differ "$reference" "$out"; then
      [ "$want" = "differs" ] && return 0
    else
      [ "$want" = "matches" ] && return 0
    fi
    sleep 0.2
  done
  return 1
}

# Places units with clicks at ($1, $2) until one click adds exactly $4 units,
# for up to 10 s: after an edit of ai_data.xml the watcher reloads the
# constants a moment later, and until then a click places the old count $3.
# Any other increase fails the test. Leaves the place mode at UNIT.
e2e_await_spawn_count()
{
  local x="$1" y="$2" old="$3" want="$4" before after i
  e2e_key 3
  for i in $(seq 1 20); do
    before="$(e2e_units)"
    e2e_click_at "$x" "$y"
    for _ in $(seq 1 50); do
      after="$(e2e_units)"
      [ -n "$after" ] && [ "$after" != "$before" ] && break
      sleep 0.1
    done
    [ "$((after - before))" = "$want" ] && return 0
    [ "$((after - before))" = "$old" ] ||
      e2e_fail "a click placed $((after - before)) units (want $want, or $old before the reload)"
    sleep 0.4
  done
  e2e_fail "no click placed $want units within 10 s of the edit"
}

# Waits up to 10 s for F5's save and sets E2E_SAVED_SCENE to the .scene it
# wrote, named by its log line ("Recording saved: BASE.scene and BASE.csv";
# recordings/ also holds the session's journal); empty when none came.
e2e_await_saved_scene()
{
  local i base
  E2E_SAVED_SCENE=""
  for i in $(seq 1 100); do
    base="$(sed -n 's/^Recording saved: \(.*\)\.scene and .*/\1/p' "$E2E_WORK/logs/debug_output.txt" 2>/dev/null | tail -n 1)"
    if [ -n "$base" ] && [ -f "$E2E_WORK/$base.scene" ]; then
      E2E_SAVED_SCENE="$E2E_WORK/$base.scene"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Replays scene with the scene runner $1 in E2E_WORK on the batched step, the
# reference step and 1 thread, and fails unless each run prints csv byte for
# byte.
e2e_expect_replays()
{
  local sim="$1" scene="$2" csv="$3" options
  for options in "" "--reference" "--threads 1"; do
    # shellcheck disable=SC2086
    (cd "$E2E_WORK" && "$sim" $options "$scene" >"$E2E_WORK/replay.csv" 2>"$E2E_WORK/replay.err") ||
      e2e_fail "contextsteer-sim $options failed: $(cat "$E2E_WORK/replay.err")"
    if ! cmp -s "$csv" "$E2E_WORK/replay.csv"; then
      diff "$csv" "$E2E_WORK/replay.csv" | head -n 10 >&2
      e2e_fail "contextsteer-sim $options does not reproduce the saved CSV"
    fi
    echo "ok: contextsteer-sim $options reproduces the saved CSV byte for byte"
  done
}
