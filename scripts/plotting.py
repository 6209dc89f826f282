"""Loads matplotlib for the project's plotting scripts (sweep-plot.py,
bench_report.py). When it is missing, Debian's python3-matplotlib is
installed through scripts/install-deps.sh, as the build's packages are.
Drawing goes to files only (the Agg back end: no display needed)."""
import os
import subprocess
import sys


SYSTEM_PYTHON = "/usr/bin/python3"


def pyplot():
    """matplotlib.pyplot, installing the Debian package first if needed.
    Call it before the script writes anything: when the interpreter running
    the script is not the system's (a virtualenv, pyenv), the script is
    started again under the system's, which the Debian package is for."""
    try:
        import matplotlib
    except ImportError:
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "install-deps.sh")
        env = dict(os.environ, CONTEXTSTEER_WITH_PLOTS="1")
        # Its messages go to standard error: a script's standard output is its own.
        subprocess.run(["bash", script], check=True, env=env, stdout=sys.stderr)
        try:
            import matplotlib
        except ImportError:
            if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
                os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(sys.argv[0])] + sys.argv[1:])
            raise
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    # The same data gives the same file: no date in it, fixed SVG ids.
    plt.rcParams["svg.hashsalt"] = "contextsteer"
    return plt


# Metadata that would change the file on every run.
NO_DATE = {"svg": {"Date": None}, "png": {"Software": None}}


def save(fig, path):
    kind = os.path.splitext(path)[1].lstrip(".").lower()
    fig.savefig(path, metadata=NO_DATE.get(kind), dpi=110 if kind == "png" else None, bbox_inches="tight")
