#!/usr/bin/env python3
"""Draws docs/separation.png: a burst of units placed on one point, 3 s
later, with SEPARATION_DISTANCE 0 (off) and 20, side by side. Each panel is
the runner's CSV of the scene drawn as arrows (position and facing).
  /usr/bin/python3 scripts/separation-picture.py [BUILD_DIR]"""
import math
import os
import subprocess
import sys

import plotting

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENE = "interest 700 420\nobstacle 520 400\nunits 300 350 5\nunits 330 520 12\n"
FRAMES = 75


def positions(build, separation):
    scene = os.path.join(build, "separation-picture.scene")
    with open(scene, "w") as out:
        out.write(SCENE)
    text = subprocess.run(
        [os.path.join(build, "contextsteer-sim"), "--frames", str(FRAMES), "--set",
         "SEPARATION_DISTANCE=%g" % separation, scene],
        cwd=ROOT, check=True, capture_output=True, text=True).stdout
    os.remove(scene)
    rows = [line.split(",") for line in text.splitlines()[1:]]
    return [(float(r[2]), float(r[3]), float(r[4])) for r in rows if int(r[0]) == FRAMES]


def main():
    plt = plotting.pyplot()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    figure, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
    for ax, separation in zip(axes, (0.0, 20.0)):
        units = positions(build, separation)
        distinct = len({(x, y) for x, y, _ in units})
        for x, y, facing in units:
            ax.arrow(x, y, 12 * math.cos(math.radians(facing)), 12 * math.sin(math.radians(facing)),
                     width=2.5, head_width=8, head_length=6, length_includes_head=True, color="tab:blue")
        ax.add_patch(plt.Rectangle((520, 400), 32, 32, color="tab:red"))
        ax.plot([716], [436], "o", color="tab:green", markersize=10)
        ax.set_title("SEPARATION_DISTANCE %g: %d units at %d points" % (separation, len(units), distinct))
        ax.set_xlim(250, 780)
        ax.set_ylim(600, 280)
        ax.set_aspect("equal")
    figure.suptitle("Bursts of 5 and 12 placed on one point each, %.2f s later" % (FRAMES / 60))
    figure.tight_layout()
    out = os.path.join(ROOT, "docs", "separation.png")
    figure.savefig(out, dpi=90)
    print("wrote", out)


if __name__ == "__main__":
    main()
