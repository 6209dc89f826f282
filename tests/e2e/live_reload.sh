#!/usr/bin/env bash
# Editing ai_data.xml while the program runs changes how many units a click
# places.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
grep -q 'UNITS_TO_SPAWN_ON_CLICK="5"' "$E2E_WORK/ai_data.xml" ||
  e2e_fail "the shipped ai_data.xml does not spawn 5 units per click"
e2e_start_xvfb
e2e_start_app
e2e_find_window

e2e_key space
e2e_key 3
e2e_click_at 200 200
e2e_expect_counts 5 0 "5 units per click with the shipped file"

sed -i 's/UNITS_TO_SPAWN_ON_CLICK="5"/UNITS_TO_SPAWN_ON_CLICK="2"/' "$E2E_WORK/ai_data.xml"
e2e_await_spawn_count 800 200 5 2
echo "ok: 2 more units after the edit"
units="$(e2e_units)"
e2e_click_at 800 500
e2e_expect_counts "$((units + 2))" 0 "and 2 more with the next click"
