# Shared fixtures of the Python module's tests. Run with Debian's own
# interpreter, which the module is built for:
#   PYTHONPATH=build/python CONTEXTSTEER_SIM=build/contextsteer-sim /usr/bin/python3 -m pytest tests/python
# (scripts/test.sh runs them through CTest, which sets both.)
import os
import subprocess

import pytest

import contextsteer


@pytest.fixture(scope="session")
def sim():
    """Runs contextsteer-sim in the repository (its assets/ and ai_data.xml)
    and returns its standard output."""
    path = os.environ.get("CONTEXTSTEER_SIM")
    if not path:
        pytest.skip("CONTEXTSTEER_SIM names no contextsteer-sim")

    def run(*args):
        done = subprocess.run([path, *map(str, args)], cwd=contextsteer.ROOT, capture_output=True, text=True,
                              check=False)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run
