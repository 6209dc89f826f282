#!/usr/bin/env python3
"""Draws a heat map of a two-constant sweep of contextsteer-sim: one cell per
combination, coloured (and labelled) by a metric; several metrics give
several maps side by side.

usage: sweep-plot.py SWEEP.csv [-m METRIC]... [-x NAME] [-y NAME]
                     [--mark X,Y] [--columns N] [--title TEXT] [-o OUT.png|OUT.svg]

  SWEEP.csv  the output of `contextsteer-sim --sweep A=... --sweep B=...`
             (shards concatenated are fine; repeated header lines are skipped)
  -m         a metric column (default: inside_unit_frames); repeat for more
  -x, -y     the constants on the axes (default: the two that vary, the
             first one up the side); any other constant must be fixed
  --mark     outline the cell at X,Y (e.g. the shipped ai_data.xml values)
  --columns  maps per row when there are several (default 3)
  -o         the picture (default: SWEEP.png next to the CSV)
"""
import argparse
import csv
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plotting  # noqa: E402

# Metrics where a smaller number is the better outcome; their colour scale
# runs from pale (good) to dark red.
LOWER_IS_BETTER = {"inside_unit_frames", "units_inside", "median_arrival_frame", "stuck", "overlaps", "jitter"}


def fail(message):
    sys.stderr.write(f"sweep-plot.py: {message}\n")
    sys.exit(2)


def read_sweep(path):
    try:
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
    except OSError as e:
        fail(f"{path}: {e.strerror}")
    if not rows or "frames" not in rows[0]:
        fail(f"{path}: not the output of contextsteer-sim --sweep (no 'frames' column in the first line)")
    header = rows[0]
    constants = header[:header.index("frames")]
    records = []
    for row in rows[1:]:
        if row == header or not row:
            continue
        if len(row) != len(header):
            fail(f"{path}: a row has {len(row)} fields, the header {len(header)}")
        records.append(dict(zip(header, row)))
    if not records:
        fail(f"{path}: no rows")
    return header, constants, records


def number(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def choose_axes(constants, records, x, y):
    varying = [c for c in constants if len({r[c] for r in records}) > 1]
    if x is None or y is None:
        if len(varying) != 2:
            fail(f"give -x and -y: {len(varying)} constants vary ({', '.join(varying) or 'none'}), not two")
        y = y or varying[0]
        x = x or (varying[1] if varying[0] == y else varying[0])
    for name in (x, y):
        if name not in constants:
            fail(f"'{name}' is not a constant column of the sweep ({', '.join(constants)})")
    others = [c for c in varying if c not in (x, y)]
    if others:
        fail(f"{', '.join(others)} also vary{'s' if len(others) == 1 else ''}; "
             "keep the rows of one value of it (e.g. with grep) before plotting")
    return x, y


def cell_text(value):
    if math.isnan(value):
        return "–"
    if value == int(value) and abs(value) < 1e7:
        return f"{int(value)}"
    if abs(value) >= 100:
        return f"{value:.0f}" if abs(value) < 1e6 else f"{value:.3g}"
    # Small fractions (a jitter in radians) keep three significant digits.
    return f"{value:.2f}" if abs(value) >= 1 else f"{value:.3g}"


def main(argv):
    parser = argparse.ArgumentParser(add_help=True, usage=__doc__)
    parser.add_argument("csv")
    parser.add_argument("-m", "--metric", action="append")
    parser.add_argument("-x")
    parser.add_argument("-y")
    parser.add_argument("--mark")
    parser.add_argument("--columns", type=int, default=3)
    parser.add_argument("--title")
    parser.add_argument("-o", "--output")
    args = parser.parse_args(argv[1:])

    header, constants, records = read_sweep(args.csv)
    metrics = args.metric or ["inside_unit_frames"]
    for metric in metrics:
        if metric not in header or metric in constants:
            fail(f"no metric column '{metric}' (the metrics are {', '.join(header[len(constants):])})")
    x, y = choose_axes(constants, records, args.x, args.y)
    xs = sorted({number(r[x]) for r in records})
    ys = sorted({number(r[y]) for r in records})
    mark = None
    if args.mark:
        try:
            mark = tuple(float(v) for v in args.mark.split(","))
            assert len(mark) == 2
        except (ValueError, AssertionError):
            fail(f"--mark needs X,Y (two numbers), not '{args.mark}'")

    plt = plotting.pyplot()
    import numpy
    from matplotlib.patches import Rectangle

    columns = max(1, min(args.columns, len(metrics)))
    rows = (len(metrics) + columns - 1) // columns
    panel = (1.6 + 0.6 * len(xs), 1.5 + 0.42 * len(ys))
    fig, axes = plt.subplots(rows, columns, figsize=(panel[0] * columns, panel[1] * rows), squeeze=False,
                             layout="constrained")
    for ax in axes.flat[len(metrics):]:
        ax.set_axis_off()
    for index, (ax, metric) in enumerate(zip(axes.flat, metrics)):
        grid = [[math.nan] * len(xs) for _ in ys]
        for r in records:
            grid[ys.index(number(r[y]))][xs.index(number(r[x]))] = number(r[metric]) if r[metric] != "" else math.nan
        cmap = plt.get_cmap("YlOrRd" if metric in LOWER_IS_BETTER else "YlGn").copy()
        cmap.set_bad("#dddddd")
        data = numpy.ma.masked_invalid(numpy.array(grid, dtype=float))
        image = ax.imshow(data, origin="lower", cmap=cmap, aspect="auto")
        fig.colorbar(image, ax=ax, fraction=0.05, pad=0.03)
        finite = [v for row in grid for v in row if not math.isnan(v)]
        middle = (min(finite) + max(finite)) / 2 if finite else 0
        for j, row in enumerate(grid):
            for i, value in enumerate(row):
                dark = not math.isnan(value) and max(finite) > min(finite) and value > middle
                ax.text(i, j, cell_text(value), ha="center", va="center", fontsize=8,
                        color="white" if dark else "black")
        ax.set_xticks(range(len(xs)), [f"{v:g}" for v in xs])
        ax.set_yticks(range(len(ys)), [f"{v:g}" for v in ys])
        ax.set_xlabel(x)
        if index % columns == 0:
            ax.set_ylabel(y)
        ax.set_title(metric + (" (lower is better)" if metric in LOWER_IS_BETTER else ""), fontsize=10)
        if mark is not None and mark[0] in xs and mark[1] in ys:
            ax.add_patch(Rectangle((xs.index(mark[0]) - 0.5, ys.index(mark[1]) - 0.5), 1, 1, fill=False,
                                   edgecolor="#1f3fbf", linewidth=2.5))
    fig.suptitle(args.title or os.path.basename(args.csv))
    output = args.output or os.path.splitext(args.csv)[0] + ".png"
    plotting.save(fig, output)
    print(f"sweep-plot.py: wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
