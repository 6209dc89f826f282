# scripts/tune.py on a small scene: the same command asks the same trials, and
# its ai_data.xml differs from the shipped one only in the searched values.
import os
import re
import subprocess
import sys

import pytest

import contextsteer

SCRIPT = os.path.join(contextsteer.ROOT, "scripts", "tune.py")


def tune(tmp_path, name, *extra):
    out = tmp_path / name
    command = [sys.executable, SCRIPT, "-c", "DANGER_TOLERANCE", "-c", "OBSTACLE_MAX_DISTANCE=40:300",
               "-s", os.path.join(contextsteer.ROOT, "scenes", "walls.scene"), "-s", "family:2",
               "--frames", "20", "--trials", "5", "--startup", "2", "--jobs", "2", "--quiet",
               "--storage", str(tmp_path / f"{name}.journal"), "--out", str(out), *extra]
    done = subprocess.run(command, capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"})
    assert done.returncode == 0, done.stderr
    return out, done.stdout


def trials(journal):
    import warnings

    import optuna
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    study = optuna.load_study(study_name="contextsteer",
                              storage=optuna.storages.JournalStorage(optuna.storages.JournalFileStorage(journal)))
    return [(t.params, t.value) for t in study.trials]


def test_the_same_command_asks_the_same_trials_and_edits_only_those_attributes(tmp_path):
    first, report = tune(tmp_path, "a")
    tune(tmp_path, "b")
    runs = [trials(str(tmp_path / f"{n}.journal")) for n in "ab"]
    assert len(runs[0]) == 5 and runs[0] == runs[1]
    for params, _ in runs[0]:
        assert 0 <= params["DANGER_TOLERANCE"] <= 1 and 40 <= params["OBSTACLE_MAX_DISTANCE"] <= 300
    assert "| defaults |" in report and "| best (trial" in report
    with open(os.path.join(contextsteer.ROOT, "ai_data.xml")) as f:
        shipped = f.read()
    written = (first / "ai_data.xml").read_text()
    # Blank out the two searched attributes: the rest is the shipped file.
    searched = r'((?:DANGER_TOLERANCE|OBSTACLE_MAX_DISTANCE)=")[^"]*"'
    assert re.sub(searched, r'\1"', written) == re.sub(searched, r'\1"', shipped)
    assert written != shipped
    assert (first / "tune.png").stat().st_size > 0


@pytest.mark.parametrize("args,message", [
    (["-c", "DANGER", "-s", "family:1"], "unknown constant 'DANGER'"),
    (["-c", "DANGER_TOLERANCE=0.5:0.2", "-s", "family:1"], "LOW must be below HIGH"),
    (["-c", "DANGER_TOLERANCE", "-s", "table:nothing"], "no table scene named 'nothing'"),
    (["-c", "DANGER_TOLERANCE", "-s", "missing.scene"], "missing.scene"),
    (["-c", "DANGER_TOLERANCE", "-s", "family:1", "--worker"], "--worker and --report need --storage"),
], ids=["constant", "range", "table", "file", "worker"])
def test_bad_arguments_are_refused(args, message):
    done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    assert done.returncode == 2 and message in done.stderr
