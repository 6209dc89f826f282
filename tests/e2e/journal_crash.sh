#!/usr/bin/env bash
# The session's journal survives a kill: a session of placements and erases,
# ended by SIGKILL, leaves recordings/session-*.scene, which the scene runner
# replays with status 0, to the same state on the batched and on the
# reference step. Then, with recordings/ unwritable (a file in its place),
# the program runs as before and says so once in the log (a journal that
# works says nothing there).
# Arguments: the program, the repository root, the scene runner.
source "$(dirname "$0")/e2e_lib.sh" "$@"
SIM="$3"
[ -x "$SIM" ] || e2e_fail "scene runner not built: $SIM"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window
journal="$(ls -t "$E2E_WORK"/recordings/session-*.scene 2>/dev/null | head -n 1)"
[ -n "$journal" ] || e2e_fail "no journal in recordings/ after start-up"
# A journal that works is no news: the log holds the program's two start-up
# lines and nothing else.
others="$(grep -vxE 'Starting Allegro\.\.\.|Initialization took:[0-9]+\.[0-9]{6}ms' "$E2E_WORK/logs/debug_output.txt" || true)"
[ -z "$others" ] || e2e_fail "the log holds more than the start-up lines: $others"
[ "$(wc -l <"$E2E_WORK/logs/debug_output.txt")" = "2" ] || e2e_fail "the log does not hold the two start-up lines"
echo "ok: the log holds the two start-up lines only"

e2e_key space   # click placement
e2e_key 2
e2e_click_at 1000 300
e2e_key 1
for y in 250 282 314; do e2e_click_at 600 "$y"; done
e2e_key 3
e2e_click_at 200 300
e2e_click_at 300 500
e2e_expect_counts 10 4 "placed before the kill"
sleep 1
e2e_key e
e2e_erase_at 300 500   # UNITS
e2e_expect_counts 5 4 "erased before the kill"
e2e_key 2
e2e_click_at 900 600
sleep 2
kill -9 "$E2E_APP_PID"
e2e_wait_exit
[ "$E2E_EXIT_STATUS" = "137" ] || e2e_fail "the kill gave status $E2E_EXIT_STATUS (want 137)"
echo "ok: killed with SIGKILL"

[ "$(ls -t "$E2E_WORK"/recordings/session-*.scene | head -n 1)" = "$journal" ] ||
  e2e_fail "the newest journal is not this session's"
grep -q "^at [0-9]* erase 300 500 UNITS\$" "$journal" || e2e_fail "the erase is not in the journal"
grep -q "^at [0-9]* interest 900 600\$" "$journal" || e2e_fail "the last placement is not in the journal"
# The journal's own writes are no edit of ai_data.xml: the constants were
# read once at start (and again only for a stray reload, say by a log line),
# not once a frame.
n="$(grep -c "constants DANGER_TOLERANCE=" "$journal" || true)"
[ "$n" -ge 1 ] && [ "$n" -le 5 ] || e2e_fail "the journal holds $n sets of constants (want 1, a few at most)"
frames="$(sed -n 's/^frames //p' "$journal" | tail -n 1)"
[ -n "$frames" ] && [ "$frames" -ge 60 ] || e2e_fail "the journal's last frames line says '$frames' (want 60 or more)"

for options in "" "--reference"; do
  # shellcheck disable=SC2086
  (cd "$E2E_WORK" && "$SIM" $options "$journal" >"$E2E_WORK/replay$options.csv" 2>"$E2E_WORK/replay.err") ||
    e2e_fail "contextsteer-sim $options on the journal failed: $(cat "$E2E_WORK/replay.err")"
done
rows=$(( $(wc -l <"$E2E_WORK/replay.csv") - 1 ))
[ "$rows" = "5" ] || e2e_fail "the replay ends with $rows units (want 5)"
cmp -s "$E2E_WORK/replay.csv" "$E2E_WORK/replay--reference.csv" ||
  e2e_fail "the journal replays differently on the two steering paths"
echo "ok: the journal of the killed session replays ($frames frames, $rows units) alike on both paths"

# recordings/ cannot be made: the program runs, and says so once.
rm -rf "$E2E_WORK/recordings"
echo "not a folder" >"$E2E_WORK/recordings"
e2e_start_app
e2e_find_window
e2e_key space
e2e_key 3
e2e_click_at 400 400
e2e_expect_counts 5 0 "placing works without a journal"
n="$(grep -c "Session journal off" "$E2E_WORK/logs/debug_output.txt" || true)"
[ "$n" = "1" ] || e2e_fail "$n log lines about the journal (want 1)"
e2e_expect_clean_exit
[ "$(cat "$E2E_WORK/recordings")" = "not a folder" ] || e2e_fail "the file in the folder's place was changed"
echo "ok: without a writable recordings/ the program runs and says so once"
