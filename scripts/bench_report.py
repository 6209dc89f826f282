#!/usr/bin/env python3
"""Turns contextsteer-bench's CSV output into bench/results.md and the
scaling plot bench/scaling.svg (drawn with matplotlib, see plotting.py).

usage: bench_report.py RESULTS.csv SCALING.svg RESULTS.md
"""
import csv
import io
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plotting  # noqa: E402

# Google Benchmark appends run options to a benchmark's name, and to a
# repeated benchmark's summary rows the statistic ("_median", "_min", ...).
NAME_SUFFIX = re.compile(r"(/(min_time|iterations|repeats|manual_time|real_time|process_time)(:[^/]*)?)+$")
STATISTIC = re.compile(r"_(mean|median|stddev|cv|min|max)$")
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def read_runs(path):
    """Benchmark name -> row (dict). The file starts with context lines
    (date, machine, caches) before the CSV header. A repeated benchmark is
    represented by its median row, which carries its other statistics'
    rows under "statistics" (e.g. row["statistics"]["min"])."""
    with open(path, newline="") as f:
        text = f.read()
    start = text.find("\nname,")
    if text.startswith("name,"):
        start = -1
    elif start < 0:
        return {}
    runs = {}
    statistics = {}
    for row in csv.DictReader(io.StringIO(text[start + 1:])):
        m = STATISTIC.search(row["name"])
        name = NAME_SUFFIX.sub("", row["name"][:m.start()] if m else row["name"])
        if m:
            statistics.setdefault(name, {})[m.group(1)] = row
        else:
            runs[name] = row
    for name, rows in statistics.items():
        if "median" in rows:
            runs[name] = dict(rows["median"], statistics=rows)
    return runs


def number(row, key):
    try:
        value = float(row.get(key) or "")
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def time_ms(row):
    """Real time in milliseconds (the manual time of our benchmarks), or
    None for a run that failed."""
    if row is None or row.get("error_occurred") == "true":
        return None
    value = number(row, "real_time")
    if value is None:
        return None
    return value * TO_MS.get(row.get("time_unit", "ms"), 1.0)


def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"


def fmt_spread(row, digits=3):
    """The median with the fastest and slowest repetition, e.g.
    "1.402 (1.380-1.511)"; a run without repetitions shows its time."""
    text = fmt(time_ms(row), digits)
    stats = (row or {}).get("statistics", {})
    low, high = time_ms(stats.get("min")), time_ms(stats.get("max"))
    if time_ms(row) is not None and low is not None and high is not None:
        text += f" ({low:.{digits}f}-{high:.{digits}f})"
    return text


def ratio(slow, fast):
    if slow is None or fast is None or fast <= 0:
        return None
    return slow / fast


def steering_tables(runs, out):
    scenes = []
    for name in runs:
        m = re.fullmatch(r"step/([^/]+)/optimised", name)
        if m:
            scenes.append(m.group(1))
    out.append("## Steering step per scene\n")
    out.append("Milliseconds per step (units' update, steering decisions, physics), wall time; "
               "the reference is the straightforward single-threaded step. Every path is timed over the "
               "same frames: each repetition builds the scene afresh, advances it 30 frames on the "
               "optimised step (same bits as the reference) and times the next 10 on the path measured. "
               "Each cell: the median of the repetitions, in brackets the fastest and the slowest; "
               "the ratio is of the medians.\n")
    out.append("| scene | size | optimised ms | optimised, 1 thread ms | reference ms | reference / optimised |")
    out.append("|---|---|---:|---:|---:|---:|")
    for scene in scenes:
        opt = runs.get(f"step/{scene}/optimised")
        one = runs.get(f"step/{scene}/optimised-1thread")
        ref = runs.get(f"step/{scene}/reference")
        label = (opt or {}).get("label", "")
        t_opt, t_one, t_ref = time_ms(opt), time_ms(one), time_ms(ref)
        out.append(f"| {scene} | {label} | {fmt_spread(opt)} | {fmt_spread(one)} | {fmt_spread(ref)} | "
                   f"{fmt(ratio(t_ref, t_opt), 1)} |")
    out.append("")


def scaling_points(runs, path):
    points = []
    for name, row in runs.items():
        m = re.fullmatch(rf"scaling/{path}/(\d+)", name)
        if m and time_ms(row) is not None:
            points.append((int(m.group(1)), time_ms(row)))
    return sorted(points)


def scaling_table(runs, out):
    opt = dict(scaling_points(runs, "optimised"))
    ref = dict(scaling_points(runs, "reference"))
    if not opt and not ref:
        return
    out.append("## Step time against the number of units\n")
    out.append("crowd's 100 obstacles and 50 points of interest with 1000 to 5000 units (plot: scaling.svg); "
               "median (fastest-slowest) of the repetitions, as above.\n")
    out.append("| units | optimised ms | reference ms | reference / optimised |")
    out.append("|---:|---:|---:|---:|")
    for units in sorted(set(opt) | set(ref)):
        out.append(f"| {units} | {fmt_spread(runs.get(f'scaling/optimised/{units}'))} | "
                   f"{fmt_spread(runs.get(f'scaling/reference/{units}'))} | "
                   f"{fmt(ratio(ref.get(units), opt.get(units)), 1)} |")
    out.append("")


def simd_table(runs, out):
    """crowd at each instruction-set level the machine ran (2 threads)."""
    levels = []
    for name in runs:
        m = re.fullmatch(r"step/crowd/optimised-(sse2|avx2|avx512)", name)
        if m:
            levels.append(m.group(1))
    if not levels:
        return
    order = ["sse2", "avx2", "avx512"]
    levels.sort(key=order.index)
    ref = time_ms(runs.get("step/crowd/reference"))
    base = time_ms(runs.get(f"step/crowd/optimised-{levels[0]}"))
    out.append("## crowd at each instruction-set level\n")
    out.append("The optimised step on 2 threads with its kernels at each level this machine runs (every "
               "level gives the same bits); the same frames and repetitions as above. "
               f"The last column compares each level with {levels[0]}.\n")
    out.append(f"| level | optimised ms | reference / level | {levels[0]} / level |")
    out.append("|---|---:|---:|---:|")
    for level in levels:
        row = runs.get(f"step/crowd/optimised-{level}")
        out.append(f"| {level} | {fmt_spread(row)} | {fmt(ratio(ref, time_ms(row)), 1)} | "
                   f"{fmt(ratio(base, time_ms(row)), 2)} |")
    out.append("")


# Lane operations of one lane of each kind of kernel work (see
# KernelWork in src/steering/DecisionKernel.h), counted from the kernel's
# code: the range scan subtracts, squares, adds and compares (6); a ray test
# divides twice, multiplies and adds twice each, compares six times, selects
# and keeps the nearer (14, 2 of them divisions); a falloff divides, roots,
# subtracts, adds, compares and selects (6, 1 division and 1 root); an
# alignment multiplies three times, adds and keeps the larger (5). Mask logic
# and loads are not counted.
WORK_OPS = {"scan_lanes": (6, 0), "ray_lanes": (14, 2), "danger_lanes": (6, 2), "align_lanes": (5, 0)}


def peak_rate(runs, level, kind):
    """One core's lane operations per second at level, kind "mul+add" or "div"."""
    row = runs.get(f"peak/{level}/{kind}")
    ms = time_ms(row)
    ops = number(label_fields(row), "lane_ops")
    if ms is None or ops is None or ms <= 0:
        return None
    return ops / (ms / 1000.0)


def limit_table(runs, out):
    """How close crowd's step comes to the arithmetic the processor allows."""
    rows = []
    for level in ["sse2", "avx2", "avx512"]:
        row = runs.get(f"step/crowd/optimised-{level}")
        fields = label_fields(row)
        if row is None or not all(k in fields for k in WORK_OPS):
            continue
        ops = sum(float(fields[k]) * WORK_OPS[k][0] for k in WORK_OPS)
        slow = sum(float(fields[k]) * WORK_OPS[k][1] for k in WORK_OPS)
        ms = time_ms(row)
        peak = peak_rate(runs, level, "mul+add")
        div = peak_rate(runs, level, "div")
        if not ms or not peak or not div:
            continue
        reached = ops / (ms / 1000.0)
        # The step runs on 2 threads, so the machine's peak is two cores'.
        rows.append(f"| {level} | {ops / 1e6:.1f} | {slow / 1e6:.2f} | {fmt(ms, 3)} | {reached / 1e9:.1f} | "
                    f"{2 * peak / 1e9:.0f} | {100 * reached / (2 * peak):.1f} % | "
                    f"{100 * (slow / (2 * div)) / (ms / 1000.0):.1f} % |")
    if not rows:
        return
    out.append("## How close to the limit (crowd)\n")
    out.append("The arithmetic of crowd's step per frame, counted from the decision kernels' own tallies of "
               "their vector work over the timed frames (range scans, ray tests, falloffs, alignments, each "
               "lane counted, padding lanes included, by the operations its code performs: 6, 14, 6 and 5; "
               "mask logic and loads not counted), against what two cores can do at that level: the peak is "
               "measured here by the peak benchmarks (independent chains of a multiplication and an addition, "
               "never fused, on every core the step uses). Divisions and roots run on a much slower unit; the "
               "last column is the share of the step's time that its divisions and roots alone need at the "
               "measured division rate. The rest of the step (the blend of the chosen slot, the physics with "
               "its double-precision arctangent, the per-unit bookkeeping) is scalar and not counted.\n")
    out.append("| level | lane ops per frame (millions) | of them divisions and roots | step ms | "
               "reached (G lane ops/s) | peak, 2 cores (G lane ops/s) | fraction of peak | "
               "divider busy |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    out.extend(rows)
    out.append("")


def level_choice_table(runs, out):
    """Per direction count: crowd's step at each level, the fastest, the one picked."""
    counts = {}
    for name in runs:
        m = re.fullmatch(r"levels/(\d+)/(sse2|avx2|avx512)", name)
        if m:
            counts.setdefault(int(m.group(1)), {})[m.group(2)] = runs[name]
    if not counts:
        return
    order = [lv for lv in ["sse2", "avx2", "avx512"] if any(lv in c for c in counts.values())]
    out.append("## Which level, per number of directions\n")
    out.append("crowd's obstacles, points of interest and 5000 units with other numbers of directions: the "
               "optimised step on 2 threads with its kernels forced to each level (the same frames and "
               "repetitions as the scene family below; median, fastest-slowest), the fastest level, and the "
               "level the step picks when none is forced (measured once per direction count when it is first "
               "used, on a fixed crowd-shaped scene, about a millisecond). The last column is the picked "
               "level's time over the fastest level's.\n")
    out.append("| directions | " + " | ".join(f"{lv} ms" for lv in order) + " | fastest | picked | picked / fastest |")
    out.append("|---:|" + "---:|" * len(order) + "---|---|---:|")
    for count in sorted(counts):
        rows = counts[count]
        times = {lv: time_ms(rows.get(lv)) for lv in order}
        known = {lv: t for lv, t in times.items() if t is not None}
        if not known:
            continue
        fastest = min(known, key=known.get)
        picked = label_fields(next(iter(rows.values()))).get("picked", "?")
        out.append(f"| {count} | " + " | ".join(fmt_spread(rows.get(lv)) for lv in order) +
                   f" | {fastest} | {picked} | {fmt(ratio(known.get(picked), known[fastest]), 2)} |")
    out.append("")


STEP_PHASES = ["candidates", "points", "rays", "danger", "interest", "choice", "blend", "motion", "facing"]


def phase_table(runs, out):
    """Where one thread's step of crowd spends its time, phase by phase, at each level."""
    rows = []
    for level in ["sse2", "avx2", "avx512"]:
        fields = label_fields(runs.get(f"phases/crowd/{level}"))
        if not all(k in fields for k in STEP_PHASES):
            continue
        total = sum(float(fields[k]) for k in STEP_PHASES)
        rows.append(f"| {level} | " + " | ".join(f"{float(fields[k]):.3f}" for k in STEP_PHASES) +
                    f" | {total:.3f} | {float(fields.get('step', 'nan')):.3f} | "
                    f"{float(fields.get('library_facing', 'nan')):.3f} |")
    if not rows:
        return
    out.append("## Where the step's time goes (crowd, 1 thread)\n")
    out.append("Milliseconds per frame for all 5000 units of crowd after 30 frames, on one thread, at each "
               "level: the decision's phases (candidates: the obstacles within the range; points: the points "
               "of interest in range with their weights; rays: each direction's nearest hit; danger: the danger "
               "map and the open slots; interest: the open slots' interest; choice: the slot chosen), each timed "
               "as the decision up to it less the decision up to the phase before; the blend of the chosen "
               "slots, a block of units at once; the physics without the facing; the facing (the arctangent). "
               "Each figure is the fastest of 15 rounds. The step column is the whole step as the runner "
               "times it (fastest of the last 10 warm-up frames), which adds the positions' caching, the "
               "bookkeeping per unit and the hand-over of the records.\n")
    out.append("| level | " + " | ".join(STEP_PHASES) + " | sum | step | facing, library |")
    out.append("|---|" + "---:|" * (len(STEP_PHASES) + 3))
    out.extend(rows)
    out.append("")


def label_fields(row):
    """A family benchmark's label, "units=3681 obstacles=35 ...", as a dict."""
    fields = {}
    for word in (row or {}).get("label", "").split():
        key, _, value = word.partition("=")
        fields[key] = value.rstrip(";,")
    return fields


def median(values):
    values = sorted(values)
    n = len(values)
    if n == 0:
        return None
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


# The two seeded families: benchmark prefix, heading, and what the section
# says of its scenes before the table.
FAMILIES = [
    ("family", "Scene family",
     "The seeded scenes family-1 to family-%d (contextsteer-sim --family SEED runs one): counts drawn "
     "log-uniformly, constants uniformly over their ranges. Every path of a scene is timed over the "
     "same frames: the scene is built afresh, advanced 30 frames on the optimised step, then 10 frames "
     "are timed on the path measured, 5 times; each cell is the median of the repetitions, in "
     "brackets the fastest and the slowest. Ranges are OBSTACLE_MAX_DISTANCE / INTEREST_MAX_DISTANCE "
     "in pixels, tolerance is DANGER_TOLERANCE.\n"),
    ("family-spread", "Scene family, every unit alone",
     "The seeded scenes family-spread-1 to family-spread-%d (contextsteer-sim --family SEED --spread runs "
     "one): the obstacles, points of interest, constants and number of units of family-SEED, but no "
     "bursts: every unit starts alone at a point of its own, so no two units decide alike. Timed as the "
     "family above; the columns are the same.\n"),
]


def family_section(runs, out, prefix, heading, text):
    """One family's table and summary lines; returns its speed-ups,
    {"2 threads": [(ratio, scene name)], "1 thread": [...]}, or None when
    the run has none of its benchmarks."""
    seeds = sorted({int(m.group(1)) for m in (re.fullmatch(re.escape(prefix) +
                                                            r"/(\d+)/(optimised|optimised-1thread|reference)", n)
                                               for n in runs) if m})
    if not seeds:
        return None
    out.append(f"## {heading}\n")
    out.append(text % max(seeds))
    out.append("| seed | units | obstacles | interests | directions | ranges | tolerance | optimised (2 threads) ms | "
               "optimised, 1 thread ms | reference ms | reference / 2 threads | reference / 1 thread |")
    out.append("|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    speedups = {"2 threads": [], "1 thread": []}
    for seed in seeds:
        two = runs.get(f"{prefix}/{seed}/optimised")
        one = runs.get(f"{prefix}/{seed}/optimised-1thread")
        ref = runs.get(f"{prefix}/{seed}/reference")
        f = label_fields(two or one or ref)
        t_two, t_one, t_ref = time_ms(two), time_ms(one), time_ms(ref)
        r_two, r_one = ratio(t_ref, t_two), ratio(t_ref, t_one)
        if r_two is not None:
            speedups["2 threads"].append((r_two, f"{prefix}-{seed}"))
        if r_one is not None:
            speedups["1 thread"].append((r_one, f"{prefix}-{seed}"))
        out.append(f"| {seed} | {f.get('units', '?')} | {f.get('obstacles', '?')} | {f.get('interests', '?')} | "
                   f"{f.get('directions', '?')} | {f.get('obstacle_range', '?')} / {f.get('interest_range', '?')} | "
                   f"{f.get('tolerance', '?')} | {fmt_spread(two)} | {fmt_spread(one)} | {fmt_spread(ref)} | "
                   f"{fmt(r_two, 1)} | {fmt(r_one, 1)} |")
    out.append("")
    speedup_lines(speedups, "Speed-up over the reference", out)
    out.append("")
    return speedups


def speedup_lines(speedups, lead, out):
    """The smallest, median and largest speed-up on 2 threads and on 1, each
    extreme with the scene it was measured on."""
    for threads, values in speedups.items():
        if not values:
            out.append(f"- {lead}, optimised on {threads}: no scene measured.")
            continue
        values = sorted(values)
        low, high = values[0], values[-1]
        out.append(f"- {lead}, optimised on {threads}, over {len(values)} scenes: smallest "
                   f"{low[0]:.1f} ({low[1]}), median {median([v for v, _ in values]):.1f}, largest "
                   f"{high[0]:.1f} ({high[1]}).")


def family_table(runs, out):
    measured = [speedups for speedups in (family_section(runs, out, prefix, heading, text)
                                          for prefix, heading, text in FAMILIES) if speedups is not None]
    if len(measured) < 2:
        return
    both = {threads: [v for speedups in measured for v in speedups[threads]] for threads in measured[0]}
    speedup_lines(both, "Both families together, speed-up over the reference", out)
    out.append("")


PHASES = ["update", "steering", "lines", "sprites", "drawing", "flip", "lines_issue"]


def frame_tables(runs, out):
    frames = [n for n in runs if n.startswith("frame/")]
    if not frames:
        return
    out.append("## Frames of the windowed game, phase by phase\n")
    out.append("Processor time per frame in milliseconds, the whole process (steering workers and the "
               "software renderer's threads included); in brackets the main thread's share. "
               "drawing = lines + sprites (concerns, units, UI texts). "
               "batched: sprite atlas, held drawing, one al_draw_prim for the lines; "
               "per-call: one bitmap draw per sprite from its own bitmap, one al_draw_line per line. "
               "lines_issue: the same lines once more, moved off the display, so that nothing is "
               "rasterised: what issuing them costs, apart from filling their pixels.\n")
    header = "| frame | lines | wall ms | " + " | ".join(PHASES) + " |"
    out.append(header)
    out.append("|---|---:|---:|" + "---:|" * len(PHASES))
    failed = []
    for name in frames:
        row = runs[name]
        if row.get("error_occurred") == "true":
            failed.append((name, row.get("error_message", "")))
            continue
        cells = []
        for phase in PHASES:
            total = number(row, f"{phase}_ms")
            main = number(row, f"{phase}_ms_main")
            cells.append(f"{fmt(total)} ({fmt(main)})")
        lines = number(row, "lines")
        out.append(f"| {name[len('frame/'):]} | {fmt(lines, 0)} | {fmt(time_ms(row), 1)} | " + " | ".join(cells) + " |")
    out.append("")
    for name, message in failed:
        out.append(f"- {name}: skipped ({message})")
    if failed:
        out.append("")

    comparisons = []
    for name in frames:
        m = re.fullmatch(r"frame/([^/]+)/batched", name)
        if not m:
            continue
        fast = runs[name]
        slow = runs.get(f"frame/{m.group(1)}/per-call")
        if slow is None or time_ms(fast) is None or time_ms(slow) is None:
            continue
        for phase in ("lines", "lines_issue", "sprites"):
            for suffix, what in (("", "process"), ("_main", "main thread")):
                a = number(slow, f"{phase}_ms{suffix}")
                b = number(fast, f"{phase}_ms{suffix}")
                if phase.startswith("lines") and (number(fast, "lines") or 0) == 0:
                    continue
                comparisons.append(f"| {m.group(1)} | {phase} | {what} | {fmt(a)} | {fmt(b)} | {fmt(ratio(a, b), 1)} |")
    if comparisons:
        out.append("### Per call against batched\n")
        out.append("| scene | phase | processor time of | per-call ms | batched ms | per-call / batched |")
        out.append("|---|---|---|---:|---:|---:|")
        out.extend(comparisons)
        out.append("")


def world_table(runs, out):
    capture = runs.get("world/crowd/capture")
    if capture is None:
        return
    step = runs.get("step/crowd/optimised")
    reference = runs.get("step/crowd/reference")
    fields = label_fields(capture)
    out.append("## Capturing and restoring the world (crowd)\n")
    out.append("The whole simulated state of crowd (%s units) after 30 frames: captured into a new capture, "
               "restored into the same world one step later (the units keep their slots and take their "
               "records), and restored into the world after a reset (every unit made anew). Milliseconds per "
               "operation over 10 operations, median of 7 repetitions (fastest-slowest); the ratios compare "
               "them with the step of the same scene in the same run." % fields.get("units", "?"))
    out.append("")
    out.append("| operation | ms | optimised step / operation | reference step / operation |")
    out.append("|---|---:|---:|---:|")
    for name, text in (("world/crowd/capture", "capture"), ("world/crowd/restore", "restore, units kept"),
                       ("world/crowd/restore-rebuild", "restore, every unit made anew")):
        row = runs.get(name)
        out.append("| %s | %s | %s | %s |" % (text, fmt_spread(row), fmt(ratio(time_ms(step), time_ms(row))),
                                            fmt(ratio(time_ms(reference), time_ms(row)))))
    out.append("")
    out.append("A capture of the 5000 units holds %s bytes (%.0f KiB).\n"
               % (fields.get("capture_bytes", "?"), float(fields.get("capture_bytes", "0")) / 1024.0))


def journal_table(runs, out):
    rows = [(name, runs.get(name)) for name in ("journal/action-every-2s", "journal/action-every-frame")]
    if all(row is None for _, row in rows):
        return
    out.append("## The session's journal\n")
    out.append("A minute of a session (3600 frames of about 1/60 s with a real clock's jitter, so a time step "
               "line every frame) recorded into a journal file, the journal's clock following the session's. "
               "Main-thread microseconds per frame, median of 7 repetitions (fastest-slowest), and the bytes "
               "the minute added to the file.")
    out.append("")
    out.append("| session | actions a minute | us per frame | bytes a minute |")
    out.append("|---|---:|---:|---:|")
    for name, row in rows:
        if row is None:
            continue
        fields = label_fields(row)
        spread = fmt_spread(row, 6)
        # ms to us, each number of "median (fastest-slowest)".
        micro = " ".join(
            "".join(("%.2f" % (float(part) * 1000.0)) if part.replace(".", "", 1).isdigit() else part
                    for part in re.split(r"([0-9.]+)", word))
            for word in spread.split())
        what = "a placement every frame (held)" if name.endswith("every-frame") else "a placement every 2 s"
        out.append("| %s | %s | %s | %s |" % (what, fields.get("actions_per_minute", "?"), micro,
                                             fields.get("bytes_per_minute", "?")))
    out.append("")


def replay_table(runs, out):
    row = runs.get("replay/crowd-10min/seek")
    if row is None:
        return
    out.append("## Seeking in a recording (crowd, 10 minutes)\n")
    out.append("What the replay viewer keeps and pays for a run of crowd (5000 units) of 36000 frames "
               "(10 minutes at 60 frames a second), by the seeker's default keyframe rule: a keyframe once the "
               "steps since the previous one have cost 30 ms, at most 768 MiB of keyframes (past it every second "
               "one goes and the budget doubles). The run is first gone through once (as the viewer does in the "
               "background); then 60 seeks to seeded random frames, each from where the previous one left, the "
               "frame shown stepped with its visualisation lines.\n")
    out.append("| seek median ms | seek worst ms | seeks over 100 ms | most frames stepped | keyframes "
               "| mean spacing (frames) | keyframe memory MiB | thinnings | first pass s |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    # The figures are words of the label (older results files have them as
    # counter columns).
    fields = label_fields(row)
    def figure(key, digits):
        return fmt(number(fields, key) if key in fields else number(row, key), digits)
    out.append("| %s | %s | %s of 60 | %s | %s | %s | %s | %s | %s |" % (
        figure("seek_median_ms", 1), figure("seek_max_ms", 1), figure("seeks_over_100ms", 0),
        figure("seek_steps_max", 0), figure("keyframes", 0), figure("spacing_mean", 1),
        figure("keyframe_MiB", 1), figure("thinnings", 0), figure("index_s", 1)))
    out.append("")


def facing_table(runs, out):
    """The facing angle of 5000 velocities per seed: the library one value
    at a time against headings() at each level, nanoseconds per value."""
    seeds = sorted({int(m.group(1)) for m in (re.fullmatch(r"facing/library/seed:(\d+)", n) for n in runs) if m})
    if not seeds:
        return
    levels = [level for level in ("sse2", "avx2", "avx512") if f"facing/{level}/seed:{seeds[0]}" in runs]

    def ns(row, statistic=None):
        if statistic is not None:
            row = (row or {}).get("statistics", {}).get(statistic)
        value = time_ms(row)
        return None if value is None else value * 1e6

    out.append("## The facing angle\n")
    out.append("Nanoseconds per value over 5000 seeded velocities (one in 64 components exactly zero, which "
               "the library computes), median of 5 repetitions (fastest-slowest). The speed-up is the least "
               "favourable one: the library's fastest repetition against the level's slowest.\n")
    out.append("| seed | library | " + " | ".join(f"{level} | speed-up" for level in levels) + " | library lanes |")
    out.append("|---:|---:|" + "---:|---:|" * len(levels) + "---:|")
    for seed in seeds:
        library = runs.get(f"facing/library/seed:{seed}")
        cells = [str(seed), "%s (%s-%s)" % (fmt(ns(library)), fmt(ns(library, "min")), fmt(ns(library, "max")))]
        lanes = "?"
        for level in levels:
            row = runs.get(f"facing/{level}/seed:{seed}")
            cells.append("%s (%s-%s)" % (fmt(ns(row)), fmt(ns(row, "min")), fmt(ns(row, "max"))))
            cells.append(fmt(ratio(ns(library, "min"), ns(row, "max")), 1))
            lanes = label_fields(row).get("library_lanes", lanes)
        cells.append(lanes)
        out.append("| " + " | ".join(cells) + " |")
    out.append("")


def write_markdown(runs, path):
    out = ["# contextsteer-bench results\n",
           "Written by scripts/bench.sh from results.csv; every number is from that one run. "
           "Wall times depend on what else the machine runs at the time; processor times much less.\n"]
    steering_tables(runs, out)
    simd_table(runs, out)
    limit_table(runs, out)
    phase_table(runs, out)
    level_choice_table(runs, out)
    scaling_table(runs, out)
    family_table(runs, out)
    world_table(runs, out)
    journal_table(runs, out)
    replay_table(runs, out)
    facing_table(runs, out)
    frame_tables(runs, out)
    with open(path, "w") as f:
        f.write("\n".join(out).rstrip() + "\n")


def write_svg(runs, path, plt):
    """Step time against units, optimised and reference, on a log scale
    (the two differ by orders of magnitude)."""
    series = [("optimised", "#1f77b4", scaling_points(runs, "optimised")),
              ("reference", "#d62728", scaling_points(runs, "reference"))]
    series = [s for s in series if s[2]]
    fig, ax = plt.subplots(figsize=(7.2, 4.4), layout="constrained")
    ax.set_title("Steering step time against units (crowd scene)")
    if not series:
        ax.text(0.5, 0.5, "no scaling results in this run", ha="center", va="center", transform=ax.transAxes)
        ax.set_axis_off()
    else:
        for label, colour, pts in series:
            xs = [x for x, _ in pts]
            ys = [y for _, y in pts]
            ax.plot(xs, ys, marker="o", color=colour, linewidth=2, label=label)
            for x, y in pts:
                ax.annotate(f"{y:.3g}", (x, y), textcoords="offset points", xytext=(5, 6), fontsize=8, color=colour)
        ax.set_yscale("log")
        from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter
        ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.set_xticks(sorted({x for _, _, pts in series for x, _ in pts}))
        ax.set_xlabel("units")
        ax.set_ylabel("ms per step (log scale)")
        ax.grid(True, which="both", color="#dddddd", linewidth=0.6)
        ax.legend(loc="center left", bbox_to_anchor=(1.02, 0.5), frameon=False)
    plotting.save(fig, path)
    plt.close(fig)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    # Before anything is written: it may restart this script under the
    # system's Python (see plotting.py).
    plt = plotting.pyplot()
    runs = read_runs(argv[1])
    if not runs:
        sys.stderr.write(f"bench_report.py: no benchmark results in {argv[1]}\n")
        return 1
    write_svg(runs, argv[2], plt)
    write_markdown(runs, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
