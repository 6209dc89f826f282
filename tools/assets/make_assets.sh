#!/usr/bin/env bash
# Regenerates every picture in assets/ and copies the font with its licence.
# Needs ImageMagick 6 (`convert`) and the fonts-liberation2 package.
#
#   tools/assets/make_assets.sh [output folder]     (default: <repo>/assets)
#
# The pictures are drawn here from plain shapes, so the output is the same on
# every run (metadata and timestamps are stripped).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../../assets}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

font_src=/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf
licence_src=/usr/share/doc/fonts-liberation2/copyright

command -v convert >/dev/null || { echo "ImageMagick's convert is missing" >&2; exit 1; }
[ -r "$font_src" ] || { echo "$font_src is missing (install fonts-liberation2)" >&2; exit 1; }

# No dates or software names in the files: identical output on every run.
strip=(-strip -define png:exclude-chunks=date,time)

# Wallpaper, 1200 x 700: a dark slate gradient with a faint 50-pixel grid.
# Dark and low in saturation so red obstacle rays and green interest rays
# stand out; the grid helps judge distances without competing with them.
convert -size 1200x700 gradient:'#1e2630-#10151b' \
  \( -size 1200x700 xc:none -fill none -stroke '#2a3440' -strokewidth 1 \
     -draw "$(for x in $(seq 0 50 1200); do printf 'line %d,0 %d,700 ' "$x" "$x"; done)" \
     -draw "$(for y in $(seq 0 50 700); do printf 'line 0,%d 1200,%d ' "$y" "$y"; done)" \) \
  -composite -alpha off -type TrueColor "${strip[@]}" "BMP3:$out/wallpaper.bmp"

# Unit arrows, 32 x 20, pointing right (+x): a facing of 0 means moving
# right and the drawing rotates the picture by the facing. A dark outline
# keeps them readable over the debug lines.
arrow_shape='polygon 2,3 30,10 2,17 9,10'
convert -size 32x20 xc:none -fill '#e8f0ff' -stroke '#101820' -strokewidth 1.5 \
  -draw "$arrow_shape" "${strip[@]}" "PNG32:$out/arrow.png"
convert -size 32x20 xc:none -fill '#ffb030' -stroke '#301800' -strokewidth 1.5 \
  -draw "$arrow_shape" "${strip[@]}" "PNG32:$out/enemy-arrow.png"

# Target, 32 x 32: a white ring with a cross hair.
convert -size 32x32 xc:none -fill none -stroke '#f0f0f0' -strokewidth 2 \
  -draw 'circle 16,16 16,4' -draw 'line 16,0 16,10' -draw 'line 16,22 16,31' \
  -draw 'line 0,16 10,16' -draw 'line 22,16 31,16' "${strip[@]}" "PNG32:$out/target.png"

# Point of interest, 32 x 32: a bright green diamond with a light centre.
convert -size 32x32 xc:none -fill '#30d050' -stroke '#b8ffc0' -strokewidth 2 \
  -draw 'polygon 16,1 31,16 16,31 1,16' -fill '#e0ffe4' -stroke none \
  -draw 'circle 16,16 16,12' "${strip[@]}" "PNG32:$out/context_interest.png"

# Obstacle, 32 x 32: a solid brown-grey block with a bevelled edge and a
# cross brace, square so it never reads as a diamond.
convert -size 32x32 xc:'#6e6253' -fill none \
  -stroke '#9a8c7a' -strokewidth 2 -draw 'line 1,1 30,1' -draw 'line 1,1 1,30' \
  -stroke '#3a3229' -draw 'line 30,2 30,30' -draw 'line 2,30 30,30' \
  -stroke '#4e443a' -strokewidth 2 -draw 'line 6,6 25,25' -draw 'line 25,6 6,25' \
  -alpha set "${strip[@]}" "PNG32:$out/context_obstacle.png"

# The HUD font: Liberation Mono (SIL Open Font License), metrically
# compatible with Courier, shipped under the name the program loads.
cp "$font_src" "$out/cour.ttf"
cp "$licence_src" "$out/cour.ttf.LICENSE"

echo "assets written to $out"
