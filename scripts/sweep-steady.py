#!/usr/bin/env python3
"""Sweeps MAP_MEMORY x SUBSLOT_STEERING over the benchmark family's seeds, with
bursts and spread out, and reports each setting's median outcome over the
seeds: jitter, arrived, stuck and units inside obstacles.

usage: sweep-steady.py [--sim PATH] [--seeds N] [--memory V,V,...] [--frames F]
                       [--jobs J] [--out DIR]

Writes, per kind (bursts, spread), OUT/sweep-steady-KIND.csv (every seed's
rows, the seed first), OUT/sweep-steady-KIND-median.csv (the medians, in the
runner's sweep format, which scripts/sweep-plot.py draws) and
OUT/sweep-steady-KIND.png (the heat maps), and prints a Markdown table per
kind, with each setting's median jitter and median arrived against the
setting with both off.
"""
import argparse
import csv
import io
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
METRICS = ["jitter", "arrived", "stuck", "units_inside", "inside_unit_frames", "overlaps", "mean_speed"]
KEYS = ["MAP_MEMORY", "SUBSLOT_STEERING"]


def run_seed(sim, seed, spread, memory, frames, jobs):
    command = [sim, "--frames", str(frames), "--jobs", str(jobs), "--sweep", "MAP_MEMORY=" + memory,
               "--sweep", "SUBSLOT_STEERING=0,1", "--family", str(seed)]
    if spread:
        command.append("--spread")
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"sweep-steady.py: {' '.join(command)} failed: {result.stderr.strip()}")
    rows = list(csv.DictReader(io.StringIO(result.stdout)))
    if not rows:
        sys.exit(f"sweep-steady.py: {' '.join(command)} printed no rows")
    return rows


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "contextsteer-sim"))
    parser.add_argument("--seeds", type=int, default=16)
    parser.add_argument("--memory", default="0,0.25,0.5,0.75,0.9")
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args(argv)

    for kind, spread in (("bursts", False), ("spread", True)):
        rows = []
        for seed in range(1, args.seeds + 1):
            for row in run_seed(args.sim, seed, spread, args.memory, args.frames, args.jobs):
                row["seed"] = str(seed)
                rows.append(row)
        header = ["seed"] + [name for name in rows[0] if name != "seed"]
        with open(os.path.join(args.out, f"sweep-steady-{kind}.csv"), "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=header)
            writer.writeheader()
            writer.writerows(rows)

        settings = []
        for row in rows:
            key = tuple(row[k] for k in KEYS)
            if key not in settings:
                settings.append(key)
        medians = {}
        for key in settings:
            mine = [r for r in rows if tuple(r[k] for k in KEYS) == key]
            medians[key] = {m: statistics.median(float(r[m]) for r in mine) for m in METRICS}
        median_path = os.path.join(args.out, f"sweep-steady-{kind}-median.csv")
        with open(median_path, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(KEYS + ["frames"] + METRICS)
            for key in settings:
                writer.writerow(list(key) + [args.frames] + [f"{medians[key][m]:.5g}" for m in METRICS])
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "sweep-plot.py"), median_path,
                        "-x", "SUBSLOT_STEERING", "-y", "MAP_MEMORY", "-m", "jitter", "-m", "arrived", "-m", "stuck",
                        "-m", "units_inside", "--columns", "4", "--mark", "0,0",
                        "--title", f"median of family seeds 1-{args.seeds}, {kind}",
                        "-o", os.path.join(args.out, f"sweep-steady-{kind}.png")], check=True)

        off = medians[("0", "0")]
        print(f"\n{kind} (family seeds 1-{args.seeds}, {args.frames} frames; medians over the seeds)\n")
        print("| MAP_MEMORY | SUBSLOT_STEERING | jitter (rad) | jitter vs off | arrived | arrived vs off "
              "| stuck | units inside |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for key in settings:
            m = medians[key]
            jitter_change = (m["jitter"] / off["jitter"] - 1.0) * 100.0 if off["jitter"] > 0 else float("nan")
            arrived_share = m["arrived"] / off["arrived"] * 100.0 if off["arrived"] > 0 else float("nan")
            print(f"| {key[0]} | {key[1]} | {m['jitter']:.4f} | {jitter_change:+.0f}% | {m['arrived']:g} "
                  f"| {arrived_share:.1f}% | {m['stuck']:g} | {m['units_inside']:g} |")


if __name__ == "__main__":
    main(sys.argv[1:])
