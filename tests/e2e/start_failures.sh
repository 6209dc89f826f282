#!/usr/bin/env bash
# Start-up fails cleanly when the display or the sound cannot be had: status
# 255 (-1), the failure lines in the log, no window left behind and nothing
# alive in the memory report.
#   - an X server without OpenGL (Xvfb -extension GLX): no display
#   - OpenGL without multisampling (Mesa's softpipe): the required sample
#     buffers make display creation fail
#   - no sound device: audio fails to install
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir

# Runs the program to its end (it must end by itself) with extra environment
# settings and checks the status and the log.
expect_start_failure()
{
  local what="$1"
  shift
  local status=0 line
  rm -f "$E2E_WORK/logs/debug_output.txt"
  (cd "$E2E_WORK" && env "$@" timeout 60 ./contextsteer </dev/null \
     >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") || status=$?
  [ "$status" = "255" ] || e2e_fail "$what: exit status $status (want 255)"
  for line in "${EXPECTED_LINES[@]}"; do
    grep -qxF "$line" "$E2E_WORK/logs/debug_output.txt" || e2e_fail "$what: no '$line' in the log"
  done
  grep -q '^Current memory allocations:' "$E2E_WORK/stdout.txt" ||
    e2e_fail "$what: no memory report at the end"
  if grep -q '^address:' "$E2E_WORK/stdout.txt"; then
    cat "$E2E_WORK/stdout.txt" >&2
    e2e_fail "$what: allocations still alive after the failed start"
  fi
  echo "ok: $what: status 255, the failure lines in the log, nothing alive"
}

# A server without the GLX extension. e2e_start_xvfb starts "Xvfb"; this
# function puts the option on that command line. exec keeps the server's pid
# the one e2e_start_xvfb waits for in the lock file.
Xvfb() { exec Xvfb "$@" -extension GLX; }
e2e_start_xvfb
unset -f Xvfb
EXPECTED_LINES=("Starting Allegro..." "GraphicsSystem::init() failed to create display!"
                "Failed to initialize GraphicsSystem object!" "Failed to intiailize Game object!")
expect_start_failure "X server without GLX" ALSOFT_DRIVERS=null DISPLAY="$E2E_DISPLAY"
kill "$E2E_XVFB_PID"
wait "$E2E_XVFB_PID" 2>/dev/null
E2E_XVFB_PID=""

e2e_start_xvfb
expect_start_failure "OpenGL without multisampling" ALSOFT_DRIVERS=null GALLIUM_DRIVER=softpipe DISPLAY="$E2E_DISPLAY"

# No sound device, whatever the machine has: OpenAL gets a driver list with
# nothing it knows, and ALSA and PulseAudio, which Allegro tries directly,
# find neither a configuration nor a server.
EXPECTED_LINES=("Starting Allegro..." "Failed to initialize sound!" "Failed to intiailize Game object!")
expect_start_failure "no sound device" DISPLAY="$E2E_DISPLAY" ALSOFT_DRIVERS=no-such-driver \
  ALSA_CONFIG_PATH=/nonexistent/alsa.conf PULSE_SERVER=unix:/nonexistent/pulse/native
grep -qxF "GraphicsSystem::init() failed to create display!" "$E2E_WORK/logs/debug_output.txt" &&
  e2e_fail "no sound device: the display failed too, so the sound path was not the one tested"
echo "ok: the display was created before the sound failed"
