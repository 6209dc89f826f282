#!/usr/bin/env bash
# Separation on in ai_data.xml: a burst of five placed with one click parts
# within a few seconds (no two units share a position in the CSV that F5
# saves), and the session, saved with F5, replays headless to that CSV byte
# for byte on the batched step, on the reference step and on 1 thread.
# Arguments: the program, the repository root, the scene runner.
source "$(dirname "$0")/e2e_lib.sh" "$@"
SIM="$3"
[ -x "$SIM" ] || e2e_fail "scene runner not built: $SIM"

e2e_make_workdir
sed -i 's/<floats /<floats SEPARATION_DISTANCE="20" /' "$E2E_WORK/ai_data.xml"
grep -q 'SEPARATION_DISTANCE="20"' "$E2E_WORK/ai_data.xml" || e2e_fail "could not turn separation on"
e2e_start_xvfb
e2e_start_app
e2e_find_window

e2e_key space   # click placement: one burst per click
e2e_key 3
e2e_click_at 400 350
e2e_expect_counts 5 0 "one burst placed"
sleep 3
e2e_key F5
e2e_await_saved_scene || e2e_fail "F5 saved no recording within 10 s"
scene="$E2E_SAVED_SCENE"
csv="${scene%.scene}.csv"
[ -s "$csv" ] || e2e_fail "no CSV beside $scene"
grep -q "constants .*SEPARATION_DISTANCE=20" "$scene" || e2e_fail "the separation distance is not in the scene"
rows=$(( $(wc -l <"$csv") - 1 ))
[ "$rows" -eq 5 ] || e2e_fail "the saved CSV has $rows units (want 5)"
distinct=$(tail -n +2 "$csv" | cut -d, -f3,4 | sort -u | wc -l)
[ "$distinct" -eq 5 ] || e2e_fail "the burst did not part: $distinct distinct positions of 5"
echo "ok: the burst parted into $distinct positions"
e2e_expect_clean_exit

# The replay must not depend on the ai_data.xml it finds.
sed -i 's/ SEPARATION_DISTANCE="20"//' "$E2E_WORK/ai_data.xml"
e2e_expect_replays "$SIM" "$scene" "$csv"
