#!/usr/bin/env bash
# The window appears with the counts at 0, and the frame rate in its title
# is paced: never above 60 with an empty scene.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window

title="$(e2e_title)"
[[ "$title" =~ ^Boids:\ 0\ \|\ Points\ of\ Interest:\ 0\ \|\ FPS:\ [0-9]+\.[0-9]{6}$ ]] ||
  e2e_fail "unexpected title '$title'"
echo "ok: title '$title'"

# The estimate starts at 60 and is smoothed; give it a few seconds. The
# frame pacing holds it at or below 60 on any machine (a loop that stopped
# waiting would show hundreds); how far below depends on the machine and what
# else runs on it (Mesa's software renderer, sanitizers, a loaded CI host), so
# the lower side is the benchmarks' business, not a check here.
sleep 4
fps="$(e2e_fps)"
[ -n "$fps" ] || e2e_fail "no FPS in '$(e2e_title)'"
awk -v f="$fps" 'BEGIN { exit !(f > 0 && f <= 70) }' || e2e_fail "FPS $fps is not in (0, 70]"
echo "ok: FPS $fps"
