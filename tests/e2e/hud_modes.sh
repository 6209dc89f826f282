#!/usr/bin/env bash
# The mode keys change what the HUD in the lower right corner shows.
source "$(dirname "$0")/e2e_lib.sh" "$@"

e2e_make_workdir
e2e_start_xvfb
e2e_start_app
e2e_find_window

# The four HUD lines end 20 px from the right edge, from y = 620 to about 695.
hud="400x90+800+610"
# Keep the pointer away from the HUD.
xdotool mousemove --window "$E2E_WINDOW" 300 200
sleep 0.5

e2e_screenshot_crop "$hud" "$E2E_WORK/hud0.png"
sleep 0.3
e2e_screenshot_crop "$hud" "$E2E_WORK/hud0b.png"
e2e_images_differ "$E2E_WORK/hud0.png" "$E2E_WORK/hud0b.png" && e2e_fail "the HUD changes without input"
# The HUD is drawn at all: the crop is not just wallpaper.
colours="$(convert "$E2E_WORK/hud0.png" -format '%k' info:)"
[ "$colours" -gt 20 ] || e2e_fail "no HUD text visible ($colours colours)"

previous="$E2E_WORK/hud0.png"
step=1
for key in 1 e space 3 e; do
  e2e_key "$key"
  e2e_await_crop differs "$hud" "$previous" "$E2E_WORK/hud$step.png" || e2e_fail "key '$key' left the HUD unchanged"
  echo "ok: key '$key' changed the HUD"
  previous="$E2E_WORK/hud$step.png"
  step=$((step + 1))
done

# Back to the start modes: INTEREST (2), erase mode ALL CONCERNS -> OBSTACLES
# -> INTERSTS -> ALL (three presses of E), and HOLD (Space). The HUD then
# shows exactly the first picture again.
e2e_key 2
for i in 1 2 3; do e2e_key e; done
e2e_key space
e2e_await_crop matches "$hud" "$E2E_WORK/hud0.png" "$E2E_WORK/hud_back.png" ||
  e2e_fail "with every mode back at its start the HUD differs from the first picture"
echo "ok: modes cycle back to the start picture"
