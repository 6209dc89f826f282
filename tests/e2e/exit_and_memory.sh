#!/usr/bin/env bash
# Escape ends the program with status 0; both memory reports list nothing
# alive; the log holds the start-up lines.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window

# Some objects and messages exist at the time of exit.
e2e_key space
e2e_click_at 300 300
e2e_key 1
e2e_click_at 500 300
e2e_expect_counts 0 2 "two concerns placed"

e2e_expect_clean_exit

log="$E2E_WORK/logs/debug_output.txt"
grep -qx 'Starting Allegro...' "$log" || e2e_fail "no 'Starting Allegro...' in the log"
grep -qE '^Initialization took:[0-9]+\.[0-9]{6}ms$' "$log" || e2e_fail "no 'Initialization took:...ms' in the log"
echo "ok: log lines"
