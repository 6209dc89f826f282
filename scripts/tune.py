#!/usr/bin/python3
"""Searches steering constants with Optuna on the scenes given.

Run it with Debian's own Python 3, whose python3-* packages (Optuna,
matplotlib, NumPy) serve it, and with the module built (scripts/run.sh or
scripts/test.sh build it into build/python/):

    /usr/bin/python3 scripts/tune.py -c DANGER_TOLERANCE -c OBSTACLE_MAX_DISTANCE \\
        -c INTEREST_MAX_DISTANCE -s family:1 -s family:2 -s family:3 -s family:4 --trials 40

A scene is a scene file's path, "table:NAME" or "family:SEED" ("family:SEED:spread"
for the spread variant). A constant is NAME (searched over the tuning panel's
slider range from the constant table) or NAME=LOW:HIGH.

The objective of a trial, maximised: over the scenes, the mean of
    arrived / units - stuck / units - units_inside / units
with the columns of contextsteer-sim --metrics. The searched constants
replace each scene's own (as --set does); the others stay the scene's. The
defaults are the shipped ai_data.xml's values of the searched constants, run
the same way.

Seeded: the same command (--jobs included) gives the same trials: each batch
of --jobs trials is asked with a sampler seeded from --seed and the number of
complete trials before it, then run side by side, one world per scene and
thread. With --storage FILE the study lives in an Optuna journal file: a run
stopped and started again with the same command goes on from the complete
trials and ends with the trials an uninterrupted run has; a larger --trials
goes on further (those trials need not be the ones a single run with that
--trials would have asked). Several
workers (--worker, e.g. the tasks of a Slurm array) can share one file on a
shared folder. Without --worker, the run ends by writing into --out:
results.md (the best constants and their per-scene metrics beside the
defaults'), ai_data.xml (the shipped file with only the searched attributes
changed, by the tuning panel's edit) and tune.png (the history and each
constant's importance).
"""
import argparse
import concurrent.futures
import math
import os
import socket
import sys
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The build of this repository, unless PYTHONPATH names another.
sys.path.append(os.path.join(ROOT, "build", "python"))

try:
    import contextsteer
except ImportError as error:
    sys.exit(f"tune.py: the module is missing ({error}); build it (scripts/run.sh or scripts/test.sh) "
             "and run this script with /usr/bin/python3")
try:
    import optuna
except ImportError:
    sys.exit("tune.py: Optuna is missing: scripts/install-deps.sh installs python3-optuna for /usr/bin/python3")

OBJECTIVE = "mean over scenes of arrived/units - stuck/units - units_inside/units"


def parse_constant(text, table):
    name, _, span = text.partition("=")
    if name not in table:
        raise argparse.ArgumentTypeError(f"unknown constant '{name}' (expected one of {', '.join(table)})")
    row = table[name]
    low, high = row["low"], row["high"]
    if span:
        try:
            low, high = (float(v) for v in span.split(":"))
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text}: a range is LOW:HIGH")
        if not low < high:
            raise argparse.ArgumentTypeError(f"{text}: LOW must be below HIGH")
    return name, row["kind"], low, high


def parse_scene(text):
    kind, _, rest = text.partition(":")
    try:
        if kind == "table":
            contextsteer.Scene.table(rest)
            return text
        if kind == "family":
            seed, _, spread = rest.partition(":")
            if spread not in ("", "spread"):
                raise ValueError(f"{text}: family:SEED or family:SEED:spread")
            contextsteer.Scene.family(int(seed), spread == "spread")
            return text
        contextsteer.Scene.load(os.path.abspath(text))
        return os.path.abspath(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def make_scene(text):
    kind, _, rest = text.partition(":")
    if kind == "table":
        return contextsteer.Scene.table(rest)
    if kind == "family":
        seed, _, spread = rest.partition(":")
        return contextsteer.Scene.family(int(seed), spread == "spread")
    return contextsteer.Scene.load(text)


def score(metrics):
    units = metrics["units"]
    if units == 0:
        return 0.0
    return (metrics["arrived"] - metrics["stuck"] - metrics["units_inside"]) / units


def evaluate(pool, scenes, settings, frames):
    """Runs every scene with settings; returns (objective, [metrics per scene])."""
    futures = [pool.submit(make_scene(s).metrics, frames=frames, threads=1, constants=settings) for s in scenes]
    metrics = [f.result() for f in futures]
    return sum(score(m) for m in metrics) / len(metrics), metrics


def suggest(trial, constants):
    settings = {}
    for name, kind, low, high in constants:
        if kind == "int":
            settings[name] = trial.suggest_int(name, int(math.ceil(low)), int(math.floor(high)))
        else:
            settings[name] = trial.suggest_float(name, low, high)
    return settings


def counted(study, states):
    return sum(1 for t in study.get_trials(deepcopy=False, states=states))


def search(study, args, constants, pool):
    """Asks and runs trials in batches of --jobs until the study holds --trials
    complete ones. Batches start at whole multiples of --jobs complete trials,
    and each is asked with a sampler seeded from --seed and that count: a run
    killed in a batch and started again with the same command asks that batch
    again from the same trials (its orphans failed, which the sampler ignores),
    so it ends with the trials an uninterrupted run has."""
    while True:
        complete = counted(study, (optuna.trial.TrialState.COMPLETE,))
        running = counted(study, (optuna.trial.TrialState.RUNNING,)) if args.worker else 0
        batch = min(args.jobs - complete % args.jobs, args.trials - complete - running)
        if batch <= 0:
            return
        study.sampler = optuna.samplers.TPESampler(seed=args.seed * 1_000_003 + complete + 7919 * args.worker_index,
                                                   n_startup_trials=args.startup)
        trials = [study.ask() for _ in range(batch)]
        runs = []
        for trial in trials:
            settings = suggest(trial, constants)
            runs.append((trial, [pool.submit(make_scene(s).metrics, frames=args.frames, threads=1,
                                             constants=settings) for s in args.scenes]))
        for trial, futures in runs:
            metrics = [f.result() for f in futures]
            trial.set_user_attr("worker", args.worker_name)
            for scene, m in zip(args.scenes, metrics):
                trial.set_user_attr(scene, {k: m[k] for k in ("units", "arrived", "stuck", "units_inside")})
            study.tell(trial, sum(score(m) for m in metrics) / len(metrics))
        if not args.quiet:
            print(f"tune.py: {counted(study, (optuna.trial.TrialState.COMPLETE,))}/{args.trials} trials, "
                  f"best {study.best_value:.4f}", file=sys.stderr)


def release_orphans(study):
    """Trials left running by a killed run of this command (no worker shares
    the study) fail, so that they are asked again."""
    for trial in study.get_trials(deepcopy=False, states=(optuna.trial.TrialState.RUNNING,)):
        study._storage.set_trial_state_values(trial._trial_id, optuna.trial.TrialState.FAIL)


class VarianceShare(optuna.importance.BaseImportanceEvaluator):
    """Each constant's importance: the share of the objective's variance that
    the constant alone explains (a one-way analysis over quantile bins of its
    values), normalised to sum to 1. Optuna's fANOVA needs scikit-learn, which
    this project does not install."""

    def evaluate(self, study, params=None, *, target=None):
        import numpy as np
        trials = [t for t in study.get_trials(deepcopy=False, states=(optuna.trial.TrialState.COMPLETE,))]
        params = params or sorted({p for t in trials for p in t.params})
        values = np.array([t.value if target is None else target(t) for t in trials])
        shares = {}
        for name in params:
            x = np.array([t.params[name] for t in trials])
            bins = min(8, max(2, len(trials) // 5))
            edges = np.quantile(x, np.linspace(0, 1, bins + 1))
            which = np.clip(np.searchsorted(edges, x, side="right") - 1, 0, bins - 1)
            between = sum(values[which == b].size * (values[which == b].mean() - values.mean()) ** 2
                          for b in range(bins) if (which == b).any())
            total = ((values - values.mean()) ** 2).sum()
            shares[name] = between / total if total > 0 else 0.0
        norm = sum(shares.values()) or 1.0
        return dict(sorted(((k, v / norm) for k, v in shares.items()), key=lambda kv: -kv[1]))


def write_results(study, args, constants, pool):
    os.makedirs(args.out, exist_ok=True)
    shipped = contextsteer.shipped_constants()
    names = [c[0] for c in constants]
    defaults = {n: shipped[n] for n in names}
    best = study.best_trial
    best_settings = {n: best.params[n] for n in names}
    default_value, default_metrics = evaluate(pool, args.scenes, defaults, args.frames)
    best_value, best_metrics = evaluate(pool, args.scenes, best_settings, args.frames)

    def fmt(value):
        return f"{value:.4g}" if isinstance(value, float) else str(value)

    lines = [f"Objective ({OBJECTIVE}), {len(args.scenes)} scenes, {args.frames} frames, "
             f"{counted(study, (optuna.trial.TrialState.COMPLETE,))} trials, seed {args.seed}:", "",
             "| | " + " | ".join(names) + " | objective |", "|---|" + "---:|" * (len(names) + 1),
             "| defaults | " + " | ".join(fmt(defaults[n]) for n in names) + f" | {default_value:.4f} |",
             f"| best (trial {best.number}) | " + " | ".join(fmt(best_settings[n]) for n in names)
             + f" | {best_value:.4f} |", "",
             "| scene | units | arrived | stuck | units inside | score | best: arrived | stuck | units inside | score |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for scene, d, b in zip(args.scenes, default_metrics, best_metrics):
        label = os.path.relpath(scene, ROOT) if os.path.isabs(scene) else scene
        lines.append(f"| {label} | {d['units']} | {d['arrived']} | {d['stuck']} | {d['units_inside']} | "
                     f"{score(d):.4f} | {b['arrived']} | {b['stuck']} | {b['units_inside']} | {score(b):.4f} |")
    report = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "results.md"), "w") as out:
        out.write(report)
    print(report, end="")

    # The shipped file with only the searched attributes changed.
    with open(os.path.join(ROOT, "ai_data.xml")) as shipped_file:
        text = shipped_file.read()
    for name in names:
        text = contextsteer.set_constant_in_text(text, name, best_settings[name])
    with open(os.path.join(args.out, "ai_data.xml"), "w") as out:
        out.write(text)

    plot(study, args, default_value)


def plot(study, args, default_value):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    trials = study.get_trials(deepcopy=False, states=(optuna.trial.TrialState.COMPLETE,))
    numbers = [t.number for t in trials]
    values = [t.value for t in trials]
    best_so_far = [max(values[:i + 1]) for i in range(len(values))]
    importances = VarianceShare().evaluate(study)
    figure, (history, weights) = plt.subplots(1, 2, figsize=(11, 4), gridspec_kw={"width_ratios": [3, 2]})
    history.plot(numbers, values, "o", color="tab:blue", markersize=4, label="trial")
    history.plot(numbers, best_so_far, "-", color="tab:green", label="best so far")
    history.axhline(default_value, color="tab:red", linestyle="--", label="defaults")
    history.set_xlabel("trial")
    history.set_ylabel("objective")
    history.set_title("Search history")
    history.legend(loc="lower right")
    names = list(importances)[::-1]
    weights.barh(names, [importances[n] for n in names], color="tab:blue")
    weights.set_xlabel("share of the objective's variance")
    weights.set_title("Importance")
    figure.tight_layout()
    figure.savefig(os.path.join(args.out, "tune.png"), dpi=100)


def main():
    table = {row["name"]: row for row in contextsteer.constant_table()}
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-c", "--constant", dest="constants", action="append", required=True,
                        type=lambda text: parse_constant(text, table), help="NAME or NAME=LOW:HIGH (repeatable)")
    parser.add_argument("-s", "--scene", dest="scenes", action="append", required=True, type=parse_scene,
                        help="a scene file, table:NAME, family:SEED or family:SEED:spread (repeatable)")
    parser.add_argument("--trials", type=int, default=40, help="trials in the study, in all (default 40)")
    parser.add_argument("--frames", type=int, default=600, help="frames per run (default 600)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="worlds run side by side, one per thread (default: one per core)")
    parser.add_argument("--seed", type=int, default=1, help="the sampler's seed (default 1)")
    parser.add_argument("--startup", type=int, default=10, help="random trials before the model-based ones")
    parser.add_argument("--storage", help="an Optuna journal file: the study is kept there, resumable and shared")
    parser.add_argument("--study", default="contextsteer", help="the study's name in the storage")
    parser.add_argument("--worker", action="store_true",
                        help="one of several workers on --storage: search, write no results (see --report)")
    parser.add_argument("--report", action="store_true", help="only write the results of the study in --storage")
    parser.add_argument("--out", default="tune-out", help="folder for results.md, ai_data.xml, tune.png")
    parser.add_argument("--quiet", action="store_true", help="no progress lines")
    args = parser.parse_args()
    if args.jobs < 1 or args.trials < 1 or args.frames < 1:
        parser.error("--jobs, --trials and --frames need 1 or more")
    if len({c[0] for c in args.constants}) != len(args.constants):
        parser.error("a constant is named twice")
    if (args.worker or args.report) and not args.storage:
        parser.error("--worker and --report need --storage")
    # A worker's place in a Slurm array, so that workers sharing a study ask
    # different trials.
    args.worker_index = int(os.environ.get("SLURM_ARRAY_TASK_ID", "0")) if args.worker else 0
    args.worker_name = f"{socket.gethostname()}:{os.getpid()}" + (
        f" task {os.environ['SLURM_ARRAY_TASK_ID']}" if "SLURM_ARRAY_TASK_ID" in os.environ else "")

    optuna.logging.set_verbosity(optuna.logging.WARNING)
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    storage = None
    if args.storage:
        storage = optuna.storages.JournalStorage(optuna.storages.JournalFileStorage(args.storage))
    study = optuna.create_study(study_name=args.study, storage=storage, direction="maximize", load_if_exists=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        if not args.report:
            if not args.worker:
                release_orphans(study)
            search(study, args, args.constants, pool)
        if not args.worker:
            write_results(study, args, args.constants, pool)


if __name__ == "__main__":
    main()
