#!/usr/bin/env bash
# The program keeps running, placing and erasing, and ends cleanly when the
# files around it are not as shipped: pictures or the font missing or
# corrupt, no logs/ folder, a log that cannot be opened, ai_data.xml that the
# watcher cannot find, and a folder tree full of things a watcher trips on.
# Every run ends with Escape, status 0 and no live allocation.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
BASE="$E2E_WORK"
# The cases' programs search upward for ai_data.xml, past BASE: only the
# cases' own folders hold one.
rm "$BASE/ai_data.xml"
e2e_start_xvfb
# Each case runs in a folder of its own below BASE; the lib's clean-up
# removes E2E_WORK, so it must point at BASE again by then.
trap 'E2E_WORK="$BASE"; e2e_cleanup' EXIT

# A fresh case folder as e2e_make_workdir builds it, made E2E_WORK.
new_case()
{
  E2E_WORK="$BASE/$1"
  mkdir "$E2E_WORK"
  cp -r "$E2E_SOURCE_DIR/assets" "$E2E_WORK/assets"
  cp "$E2E_SOURCE_DIR/ai_data.xml" "$E2E_WORK/ai_data.xml"
  mkdir "$E2E_WORK/logs"
  cp "$E2E_PROGRAM" "$E2E_WORK/contextsteer"
}

# Click placement, then a burst of units, an obstacle and a point of
# interest; the title must show the given counts afterwards. Then erasing,
# the visualisation toggled twice and a reset.
place_each_kind()
{
  local units="$1" concerns="$2"
  e2e_key space
  e2e_key 3
  e2e_click_at 600 400
  e2e_key 1
  e2e_click_at 300 300
  e2e_key 2
  e2e_click_at 900 200
  e2e_expect_counts_stay "$units" "$concerns" "$CASE: placed one of each kind"
  e2e_erase_at 605 405
  e2e_key v
  e2e_key v
  e2e_key r
  e2e_expect_counts 0 0 "$CASE: R empties the scene"
}

quit_cleanly()
{
  local out="$E2E_WORK/stdout.txt"
  e2e_key Escape
  e2e_wait_exit
  [ "$E2E_EXIT_STATUS" = "0" ] || e2e_fail "$CASE: exit status $E2E_EXIT_STATUS after Escape (want 0)"
  [ "$(grep -c '^Current memory allocations:' "$out")" = "2" ] || { cat "$out" >&2; e2e_fail "$CASE: not two memory reports"; }
  if grep -q '^address:' "$out"; then
    head -40 "$out" >&2
    e2e_fail "$CASE: allocations still alive at exit"
  fi
  echo "ok: $CASE: Escape exits with 0, nothing alive"
}

# --- The unit picture missing: unit placement places nothing, the rest works.
CASE="no unit picture"
new_case no-unit-picture
rm "$E2E_WORK/assets/enemy-arrow.png"
e2e_start_app
e2e_find_window
place_each_kind 0 2
quit_cleanly

# --- No assets folder at all: no wallpaper, no pictures, no font.
CASE="no assets folder"
new_case no-assets
rm -r "$E2E_WORK/assets"
e2e_start_app
e2e_find_window
place_each_kind 0 0
quit_cleanly

# --- Every picture and the font present but corrupt.
CASE="corrupt assets"
new_case corrupt-assets
for f in "$E2E_WORK"/assets/*; do
  head -c 64 "$E2E_SOURCE_DIR/ai_data.xml" >"$f"
done
e2e_start_app
e2e_find_window
place_each_kind 0 0
quit_cleanly

# --- No logs/ folder: the program runs and creates no log.
CASE="no logs folder"
new_case no-logs
rm -r "$E2E_WORK/logs"
e2e_start_app
e2e_find_window
place_each_kind 5 2
quit_cleanly
[ ! -e "$E2E_WORK/logs" ] || e2e_fail "$CASE: the program created logs/"
echo "ok: $CASE: no log created"

# --- The log cannot be opened for writing (root ignores permissions, so the
# log's name is taken by a folder).
CASE="log cannot be opened"
new_case log-is-a-folder
mkdir "$E2E_WORK/logs/debug_output.txt"
e2e_start_app
e2e_find_window
place_each_kind 5 2
quit_cleanly

# --- ai_data.xml lies nowhere above the program's folder: the constants
# come from the working folder, but nothing watches it, so an edit changes
# nothing.
CASE="nothing to watch"
above="$BASE"
while [ "$above" != "/" ] && [ ! -e "$above/ai_data.xml" ]; do above="$(dirname "$above")"; done
if [ -e "$above/ai_data.xml" ]; then
  # This case cannot be checked here: say so instead of passing.
  [ "${CI:-}" = "true" ] && e2e_fail "$CASE: $above/ai_data.xml lies above the test's folder (set TMPDIR elsewhere)"
  echo "skipped: $CASE: $above/ai_data.xml lies above the test's folder (set TMPDIR elsewhere)"
  CASE_SKIPPED=1
else
  new_case nothing-to-watch
  mkdir "$E2E_WORK/bin" "$E2E_WORK/run"
  mv "$E2E_WORK/contextsteer" "$E2E_WORK/bin/"
  mv "$E2E_WORK/assets" "$E2E_WORK/ai_data.xml" "$E2E_WORK/logs" "$E2E_WORK/run/"
  (cd "$E2E_WORK/run" && ALSOFT_DRIVERS=null DISPLAY="$E2E_DISPLAY" exec ../bin/contextsteer </dev/null \
     >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") &
  E2E_APP_PID=$!
  e2e_find_window
  e2e_key space
  e2e_key 3
  e2e_click_at 300 300
  e2e_expect_counts 5 0 "$CASE: the working folder's constants are read"
  sed -i 's/UNITS_TO_SPAWN_ON_CLICK="5"/UNITS_TO_SPAWN_ON_CLICK="2"/' "$E2E_WORK/run/ai_data.xml"
  sleep 1
  e2e_click_at 800 300
  e2e_expect_counts_stay 10 0 "$CASE: an edit is not picked up"
  grep -q 'ai_data.xml not found above' "$E2E_WORK/run/logs/debug_output.txt" ||
    e2e_fail "$CASE: no warning that the file was not found for watching"
  quit_cleanly
fi

# --- A folder tree with a symbolic link loop, a dangling link, a named pipe,
# a folder nobody may read and a 200-deep chain of folders: the program starts
# and the watcher still reloads the edited file.
CASE="awkward folder tree"
new_case awkward-tree
ln -s . "$E2E_WORK/loop"
ln -s "$E2E_WORK/nowhere" "$E2E_WORK/dangling"
mkfifo "$E2E_WORK/pipe"
mkdir -m 000 "$E2E_WORK/locked"
deep="$E2E_WORK/deep"
for i in $(seq 1 200); do deep="$deep/d"; done
mkdir -p "$deep"
e2e_start_app
e2e_find_window
e2e_key space
e2e_key 3
e2e_click_at 300 300
e2e_expect_counts 5 0 "$CASE: 5 units per click"
sed -i 's/UNITS_TO_SPAWN_ON_CLICK="5"/UNITS_TO_SPAWN_ON_CLICK="2"/' "$E2E_WORK/ai_data.xml"
e2e_await_spawn_count 800 300 5 2
echo "ok: $CASE: the edit is picked up"
# A change deep down the chain disturbs nothing (it reloads the same values).
touch "$deep/new-file"
sleep 0.5
units="$(e2e_units)"
e2e_click_at 800 500
e2e_expect_counts "$((units + 2))" 0 "$CASE: still 2 per click after a change deep in the tree"
quit_cleanly
chmod 755 "$E2E_WORK/locked"

# A case that could not run makes the whole test "skipped" for CTest
# (SKIP_RETURN_CODE), not passed.
if [ -n "${CASE_SKIPPED:-}" ]; then
  exit 77
fi
