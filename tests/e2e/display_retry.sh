#!/usr/bin/env bash
# The window opens on every start while other X clients keep listing the
# windows, as test drivers, screen recorders and desktop tools do. Each
# listing is a client that connects and leaves; the server runs with -noreset
# (e2e_lib.sh), as a desktop's does, so their coming and going never resets it
# under the program's own connection. A display creation that still fails is
# tried again by the program and counted here.
source "$(dirname "$0")/e2e_lib.sh" "$@"

STARTS="${E2E_DISPLAY_STARTS:-20}"

e2e_make_workdir
e2e_start_xvfb

# Two window listers run for the whole test, stopped by the exit trap. (On a
# server that resets when its last client leaves, two of them left it without
# clients often enough for a start in a few dozen to lose its connection.)
POLLER_PIDS=()
for i in 1 2; do
  ( while :; do xdotool search --name '.' >/dev/null 2>&1; done ) &
  POLLER_PIDS+=($!)
done
trap 'kill "${POLLER_PIDS[@]}" 2>/dev/null; wait "${POLLER_PIDS[@]}" 2>/dev/null; e2e_cleanup' EXIT

retries=0
for start in $(seq 1 "$STARTS"); do
  e2e_start_app
  if ! e2e_await_window; then
    e2e_wait_exit
    e2e_fail "start $start: no window (exit status $E2E_EXIT_STATUS)"
  fi
  n="$(grep -c 'display creation attempt' "$E2E_WORK/logs/debug_output.txt" || true)"
  retries=$((retries + n))
  xdotool mousemove --window "$E2E_WINDOW" 600 350
  # Keys reach the window once the pointer is over it; Escape is sent until
  # the program ends, so a key that arrived before the focus did is not lost.
  for i in $(seq 1 50); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    xdotool key --clearmodifiers Escape 2>/dev/null
    sleep 0.2
  done
  e2e_wait_exit
  [ "$E2E_EXIT_STATUS" = "0" ] || e2e_fail "start $start: exit status $E2E_EXIT_STATUS after Escape (want 0)"
done
echo "ok: $STARTS starts opened their window while another client listed the windows ($retries retried attempts)"
