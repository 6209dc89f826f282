#!/usr/bin/env bash
# Without an X display the start-up fails: status 255 (-1) and the two
# failure lines in the log.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
status=0
(cd "$E2E_WORK" && env -u DISPLAY ALSOFT_DRIVERS=null timeout 60 ./contextsteer </dev/null \
   >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") || status=$?
[ "$status" = "255" ] || e2e_fail "exit status $status without a display (want 255)"
echo "ok: exit status 255"

log="$E2E_WORK/logs/debug_output.txt"
for line in "Starting Allegro..." "GraphicsSystem::init() failed to create display!" \
            "Failed to initialize GraphicsSystem object!" "Failed to intiailize Game object!"; do
  grep -qxF "$line" "$log" || e2e_fail "no '$line' in the log"
  echo "ok: log holds '$line'"
done
