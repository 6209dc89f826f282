#!/usr/bin/env bash
# Soak test of the real program under Xvfb: a seeded storm of input while
# another process rewrites ai_data.xml every 100 ms with valid, malformed,
# half-written and absurd contents, or deletes it. Afterwards the program must
# still answer, hold exactly what a known last placement leaves, end with
# status 0 on Escape and report no live allocation; its peak resident memory
# must stay under a bound.
#
# Usage: soak.sh PROGRAM SOURCE_DIR [SECONDS]
#   SECONDS (or CONTEXTSTEER_SOAK_SECONDS): length of the storm, default 150.
#   CONTEXTSTEER_SOAK_SEED: the storm's seed, default 20261215 (printed, so a
#   failing run can be repeated with the same input).
#   CONTEXTSTEER_SOAK_MAX_RSS_MB: the memory bound, default 600.
#   E2E_KEEP=1 keeps the working folder for a look afterwards.
source "$(dirname "$0")/../e2e/e2e_lib.sh" "$1" "$2"

DURATION="${3:-${CONTEXTSTEER_SOAK_SECONDS:-150}}"
SEED="${CONTEXTSTEER_SOAK_SEED:-20261215}"
MAX_RSS_MB="${CONTEXTSTEER_SOAK_MAX_RSS_MB:-600}"
MAX_UNITS=5000
MAX_CONCERNS=1000
# Steering costs about units x concerns x directions per frame, and software
# OpenGL draws slowly: above this product the storm erases or resets rather
# than add more, so that frames stay well under a second.
WORK_BUDGET=250000
# The AI visualisation draws two lines per unit and direction (up to 1024
# directions); it is only switched on while the scene is this small, and
# never while units are being placed.
VIS_MAX_UNITS=300

echo "soak: ${DURATION} s, seed ${SEED}, memory bound ${MAX_RSS_MB} MB"

REWRITER_PID=""
SAMPLER_PID=""
soak_cleanup()
{
  [ -n "$REWRITER_PID" ] && kill "$REWRITER_PID" 2>/dev/null && wait "$REWRITER_PID" 2>/dev/null
  [ -n "$SAMPLER_PID" ] && kill "$SAMPLER_PID" 2>/dev/null && wait "$SAMPLER_PID" 2>/dev/null
  e2e_cleanup
}
trap soak_cleanup EXIT

e2e_make_workdir
cp "$E2E_WORK/ai_data.xml" "$E2E_WORK/ai_data.valid"
e2e_start_xvfb
e2e_start_app
e2e_find_window

# ---------------------------------------------------------------------------
# The file rewriter: one new content every 100 ms, its own seeded sequence.
constants_xml()
{
  printf '<?xml version="1.0"?>\n<ai_data>\n  <floats DANGER_TOLERANCE="%s" INTEREST_MAX_DISTANCE="%s" OBSTACLE_MAX_DISTANCE="%s"/>\n  <ints NUMBER_OF_DIRECTIONS="%s" UNITS_TO_SPAWN_ON_CLICK="%s"/>\n</ai_data>\n' \
    "$1" "$2" "$3" "$4" "$5"
}

# Random choices go through variables, never command substitution: bash
# reseeds $RANDOM in every subshell, which would make the run unrepeatable.
PICKED=""
pick() { local -a a=("$@"); PICKED="${a[$((RANDOM % ${#a[@]}))]}"; }

rewriter()
{
  RANDOM=$((SEED + 1))
  local file="$E2E_WORK/ai_data.xml" tmp="$E2E_WORK/ai_data.tmp" content n kind
  local absurd_ints=(-5 -1 0 1025 4096 1000000 2147483647 -2147483648 99999999999 2000000000 " 7" "3.7" "0x10" "abc" "")
  local absurd_floats=(nan NaN -nan inf -inf INF 1e39 -1e39 1e-45 -0 "" abc "0.5junk" 3.4e38)
  while :; do
    [ -d "$file" ] && rmdir "$file" 2>/dev/null
    kind=$((RANDOM % 100))
    if [ "$kind" -lt 28 ]; then
      cp "$E2E_WORK/ai_data.valid" "$file"
    elif [ "$kind" -lt 46 ]; then
      constants_xml "0.$((RANDOM % 100))" "$((RANDOM % 800))" "$((RANDOM % 300))" \
        "$((RANDOM % 64))" "$((RANDOM % 20))" >"$file"
    elif [ "$kind" -lt 62 ]; then
      local f1 f2 f3 i1
      pick "${absurd_floats[@]}"; f1="$PICKED"
      pick "${absurd_floats[@]}"; f2="$PICKED"
      pick "${absurd_floats[@]}"; f3="$PICKED"
      pick "${absurd_ints[@]}"; i1="$PICKED"
      pick "${absurd_ints[@]}"
      constants_xml "$f1" "$f2" "$f3" "$i1" "$PICKED" >"$file"
    elif [ "$kind" -lt 70 ]; then
      # Truncated: a save caught halfway.
      content="$(constants_xml 0.5 400 120 16 5)"
      n=$((RANDOM % ${#content}))
      printf '%s' "${content:0:$n}" >"$file"
    elif [ "$kind" -lt 78 ]; then
      # Half-written: the first part, a pause the watcher can fall into,
      # then the rest.
      content="$(constants_xml "0.$((RANDOM % 100))" 400 120 "$((RANDOM % 40))" "$((RANDOM % 10))")"
      n=$((${#content} / 2))
      printf '%s' "${content:0:$n}" >"$file"
      sleep 0.04
      printf '%s\n' "${content:$n}" >>"$file"
    elif [ "$kind" -lt 84 ]; then
      rm -f "$file"
    elif [ "$kind" -lt 87 ]; then
      : >"$file"
    elif [ "$kind" -lt 90 ]; then
      head -c $((RANDOM % 400)) /dev/urandom >"$file"
    elif [ "$kind" -lt 94 ]; then
      # An editor's save: a temporary file renamed over the original.
      constants_xml 0.5 400 120 "$((RANDOM % 33))" "$((RANDOM % 8))" >"$tmp"
      mv -f "$tmp" "$file"
    elif [ "$kind" -lt 97 ]; then
      # Well-formed, but parts missing or out of place.
      pick '<ai_data/>' '<ai_data><floats/></ai_data>' '<ai_data><ints NUMBER_OF_DIRECTIONS="8"/></ai_data>' \
        '<floats DANGER_TOLERANCE="0.5"/>' '<a><b><ints UNITS_TO_SPAWN_ON_CLICK="3"/></b></a>' \
        '<ai_data><ints NUMBER_OF_DIRECTIONS="8" NUMBER_OF_DIRECTIONS="9"/></ai_data>'
      printf '%s\n' "$PICKED" >"$file"
    else
      # Not a file at all for a moment.
      rm -f "$file"
      mkdir "$file" 2>/dev/null
    fi
    sleep 0.1
  done
}

# ---------------------------------------------------------------------------
# Memory: the kernel's peak resident size (VmHWM) is the bound's measure;
# VmRSS samples go to a log for a look afterwards.
rss_sampler()
{
  while kill -0 "$E2E_APP_PID" 2>/dev/null; do
    grep -E '^(VmRSS|VmHWM):' "/proc/$E2E_APP_PID/status" 2>/dev/null | tr '\n' ' ' >>"$E2E_WORK/rss.log"
    echo >>"$E2E_WORK/rss.log"
    sleep 0.5
  done
}

peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$E2E_APP_PID/status" 2>/dev/null; }

check_memory()
{
  local kb
  kb="$(peak_kb)"
  [ -n "$kb" ] || return 0
  [ "$kb" -le $((MAX_RSS_MB * 1024)) ] || soak_fail "peak resident memory $((kb / 1024)) MB exceeds ${MAX_RSS_MB} MB"
}

# ---------------------------------------------------------------------------
# The storm. The script tracks the modes it switched to, as the program
# starts: INTEREST placement, HOLD placement, erase mode ALL, visualisation on.
storm_start=$SECONDS
PLACE=2
HOLD=1
ERASE=0 # 0 ALL, 1 UNITS, 2 ALL CONCERNS, 3 OBSTACLES, 4 INTERSTS
VIS=1
UNITS=0
CONCERNS=0
MAX_SEEN_UNITS=0
MAX_SEEN_CONCERNS=0
LAST_TITLE=""
LAST_TITLE_CHANGE=$SECONDS
STEPS=0

# What the storm did, with the title after each step; its tail is shown on
# failure.
trace() { echo "$((SECONDS - storm_start)) s: $*" >>"$E2E_WORK/storm.log"; }
soak_fail()
{
  echo "--- last storm steps" >&2
  tail -n 25 "$E2E_WORK/storm.log" >&2 2>/dev/null
  e2e_fail "$@"
}

alive() { kill -0 "$E2E_APP_PID" 2>/dev/null || soak_fail "the program ended during the storm (step $STEPS)"; }

# Reads the counts from the title and checks them against the pools.
observe()
{
  local title u c
  alive
  title="$(e2e_title)"
  u="$(printf '%s' "$title" | sed -n 's/^Boids: \([0-9]*\) | .*/\1/p')"
  c="$(printf '%s' "$title" | sed -n 's/.*| Points of Interest: \([0-9]*\) | .*/\1/p')"
  if [ -n "$u" ] && [ -n "$c" ]; then
    UNITS=$u
    CONCERNS=$c
    [ "$UNITS" -le "$MAX_UNITS" ] || soak_fail "title shows $UNITS units (at most $MAX_UNITS): '$title'"
    [ "$CONCERNS" -le "$MAX_CONCERNS" ] || soak_fail "title shows $CONCERNS concerns (at most $MAX_CONCERNS): '$title'"
    [ "$UNITS" -gt "$MAX_SEEN_UNITS" ] && MAX_SEEN_UNITS=$UNITS
    [ "$CONCERNS" -gt "$MAX_SEEN_CONCERNS" ] && MAX_SEEN_CONCERNS=$CONCERNS
  fi
  # The title carries the frame rate and changes with nearly every frame; a
  # title that stands still for long means the frame loop stands still.
  if [ "$title" != "$LAST_TITLE" ]; then
    LAST_TITLE="$title"
    LAST_TITLE_CHANGE=$SECONDS
  elif [ $((SECONDS - LAST_TITLE_CHANGE)) -gt 20 ]; then
    soak_fail "the title has not changed for 20 s: the program hangs ('$title')"
  fi
}

key()
{
  trace "key $1"
  # No --clearmodifiers: it would release a mouse button held at the time,
  # and keys pressed during a held placement are part of the storm.
  xdotool key "$1"
  case "$1" in
    1) PLACE=1 ;;
    2) PLACE=2 ;;
    3) PLACE=3 ;;
    space) HOLD=$((1 - HOLD)) ;;
    e) ERASE=$(((ERASE + 1) % 5)) ;;
    v) VIS=$((1 - VIS)) ;;
  esac
}

# A random point in the window, in RX and RY.
RX=0
RY=0
rand_point() { RX=$((RANDOM % 1200)); RY=$((RANDOM % 700)); }
move() { xdotool mousemove --window "$E2E_WINDOW" "$1" "$2"; }

# Holds a button for about $2 tenths of a second while the pointer wanders.
drag()
{
  local button="$1" tenths="$2" x y i
  rand_point
  trace "drag button $button for $tenths tenths from $RX,$RY"
  x=$RX
  y=$RY
  move "$x" "$y"
  xdotool mousedown "$button"
  for ((i = 0; i < tenths; ++i)); do
    x=$(((x + RANDOM % 121 - 60 + 1200) % 1200))
    y=$(((y + RANDOM % 81 - 40 + 700) % 700))
    move "$x" "$y"
    sleep 0.1
  done
  xdotool mouseup "$button"
}

click_at()
{
  trace "click button $3 at $1,$2"
  move "$1" "$2"
  xdotool click "$3"
}

# Keeps frames affordable before anything is added. The visualisation goes
# off before any unit placement too: the file may ask for 2000000000 units
# per click and 1024 directions at any moment.
relieve()
{
  if [ "$VIS" = 1 ] && { [ "$UNITS" -gt "$VIS_MAX_UNITS" ] || [ "$PLACE" = 3 ]; }; then
    key v
  fi
  if [ $((UNITS * CONCERNS)) -gt "$WORK_BUDGET" ]; then
    key r
    sleep 0.2
    observe
  fi
}

storm_step()
{
  local r
  r=$((RANDOM % 100))
  if [ "$r" -lt 10 ]; then
    pick 1 2 3
    key "$PICKED"
  elif [ "$r" -lt 15 ]; then
    key space
  elif [ "$r" -lt 20 ]; then
    key e
  elif [ "$r" -lt 23 ]; then
    if [ "$VIS" = 1 ] || [ "$UNITS" -lt "$VIS_MAX_UNITS" ]; then key v; fi
  elif [ "$r" -lt 25 ]; then
    key r
  elif [ "$r" -lt 50 ]; then
    relieve
    rand_point
    click_at "$RX" "$RY" 1
  elif [ "$r" -lt 68 ]; then
    relieve
    drag 1 $((1 + RANDOM % 15))
  elif [ "$r" -lt 83 ]; then
    drag 3 $((1 + RANDOM % 10))
  elif [ "$r" -lt 88 ]; then
    rand_point
    pick 2 3
    click_at "$RX" "$RY" "$PICKED"
  elif [ "$r" -lt 94 ]; then
    # Several keys within one frame: placement, click mode twice (no net
    # change), the next erase mode, placement again.
    relieve
    local first
    pick 1 2 3
    first="$PICKED"
    pick 1 2 3
    trace "keys $first space e space $PICKED"
    xdotool key --delay 5 "$first" space e space "$PICKED"
    PLACE="$PICKED"
    ERASE=$(((ERASE + 1) % 5))
  else
    # Press and move without releasing for a while, then release elsewhere.
    relieve
    rand_point
    trace "left down at $RX,$RY, right down, left up, right up elsewhere"
    move "$RX" "$RY"
    xdotool mousedown 1
    sleep 0.$((RANDOM % 5))
    xdotool mousedown 3
    sleep 0.2
    xdotool mouseup 1
    rand_point
    move "$RX" "$RY"
    sleep 0.1
    xdotool mouseup 3
  fi
  sleep 0.0$((RANDOM % 8))
  STEPS=$((STEPS + 1))
  observe
  trace "  -> $LAST_TITLE (place $PLACE, hold $HOLD, erase $ERASE, vis $VIS)"
}

# Fills the unit pool: unit placement held in one spot until the title shows
# the limit, then held a while longer against the full pool.
fill_units()
{
  local start=$SECONDS
  trace "fill the unit pool"
  key r
  [ "$VIS" = 1 ] && key v
  key 3
  [ "$HOLD" = 1 ] || key space
  move 600 350
  xdotool mousedown 1
  # Until the pool is full; the bound only keeps a broken program from
  # holding the test forever (how many frames a second pass depends on the
  # machine, so it is far above what filling takes anywhere).
  while [ $((SECONDS - start)) -lt 120 ]; do
    sleep 0.5
    observe
    [ "$UNITS" -ge "$MAX_UNITS" ] && break
  done
  sleep 1
  xdotool mouseup 1
  observe
  echo "soak: unit pool filled to $UNITS after $((SECONDS - start)) s"
}

# Fills the concern pool: obstacle and interest placement held while the
# pointer sweeps the window, until the title shows the limit.
fill_concerns()
{
  local start=$SECONDS x=20 y=20
  trace "fill the concern pool"
  key r
  key 1
  [ "$HOLD" = 1 ] || key space
  move $x $y
  xdotool mousedown 1
  while [ $((SECONDS - start)) -lt 120 ]; do
    x=$((x + 37))
    if [ "$x" -ge 1180 ]; then
      x=20
      y=$(((y + 43) % 680))
    fi
    move $x $y
    sleep 0.05
    if [ $((RANDOM % 20)) = 0 ]; then
      pick 1 2
      key "$PICKED"
      observe
      [ "$CONCERNS" -ge "$MAX_CONCERNS" ] && break
    fi
  done
  sleep 1
  xdotool mouseup 1
  observe
  echo "soak: concern pool filled to $CONCERNS after $((SECONDS - start)) s"
}

RANDOM=$SEED
rewriter &
REWRITER_PID=$!
rss_sampler &
SAMPLER_PID=$!

storm_start=$SECONDS
filled_units=0
filled_concerns=0
while [ $((SECONDS - storm_start)) -lt "$DURATION" ]; do
  elapsed=$((SECONDS - storm_start))
  if [ "$filled_units" = 0 ] && [ "$elapsed" -ge $((DURATION / 5)) ]; then
    fill_units
    filled_units=1
  elif [ "$filled_concerns" = 0 ] && [ "$elapsed" -ge $((DURATION / 2)) ]; then
    fill_concerns
    filled_concerns=1
  fi
  storm_step
  check_memory
done
# On a slow machine the fills can take the storm's whole time; each runs once
# whatever the storm left.
[ "$filled_units" = 1 ] || fill_units
[ "$filled_concerns" = 1 ] || fill_concerns
echo "soak: $STEPS storm steps in $((SECONDS - storm_start)) s; at most $MAX_SEEN_UNITS units and $MAX_SEEN_CONCERNS concerns seen"

kill "$REWRITER_PID" 2>/dev/null
wait "$REWRITER_PID" 2>/dev/null
REWRITER_PID=""

[ "$MAX_SEEN_UNITS" = "$MAX_UNITS" ] || soak_fail "the storm never filled the unit pool (at most $MAX_SEEN_UNITS units)"
[ "$MAX_SEEN_CONCERNS" = "$MAX_CONCERNS" ] ||
  soak_fail "the storm never filled the concern pool (at most $MAX_SEEN_CONCERNS concerns)"
echo "ok: both pools filled and never exceeded"

# ---------------------------------------------------------------------------
# A known end: the shipped constants, an empty scene, then one click of each
# kind in click placement.
rm -rf "$E2E_WORK/ai_data.xml"
cp "$E2E_WORK/ai_data.valid" "$E2E_WORK/ai_data.xml"
sleep 1
xdotool mouseup 1 2>/dev/null
xdotool mouseup 3 2>/dev/null
move 600 100
sleep 0.3
key r
e2e_expect_counts 0 0 "R empties the scene after the storm"
[ "$HOLD" = 1 ] && key space
key 3
sleep 0.2
# The watcher reloads the restored file a moment after the copy: until a
# click places the shipped 5 units, each click is undone with R.
for i in $(seq 1 20); do
  e2e_click_at 600 400
  for _ in $(seq 1 30); do [ "$(e2e_units)" != "0" ] && break; sleep 0.1; done
  [ "$(e2e_units)" = "5" ] && break
  key r
  e2e_expect_counts 0 0 "R empties the scene before the next try"
  sleep 0.3
done
e2e_expect_counts 5 0 "one click places the shipped 5 units"
key 1
sleep 0.2
e2e_click_at 200 200
key 2
sleep 0.2
e2e_click_at 1000 150
e2e_expect_counts_stay 5 2 "one obstacle and one point of interest join them"
check_memory
echo "ok: peak resident memory $(($(peak_kb) / 1024)) MB (bound ${MAX_RSS_MB} MB)"

kill "$SAMPLER_PID" 2>/dev/null
wait "$SAMPLER_PID" 2>/dev/null
SAMPLER_PID=""

e2e_expect_clean_exit soak_fail
