#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build/ and starts the
# demo with the repository root as its working directory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DCONTEXTSTEER_REQUIRE_PYTHON=ON >/dev/null
# The program and the commands its recordings and the README name: the
# runner that replays a recording and the viewer that shows it; and the
# Python module (build/python/, for /usr/bin/python3).
cmake --build "$ROOT/build" -j"$(nproc)" --target contextsteer contextsteer-sim contextsteer-replay contextsteer_python

mkdir -p "$ROOT/logs"
# The demo plays no sound but starts the audio system; on a machine without a
# sound device OpenAL needs its null output for that to succeed.
if [[ ! -e /dev/snd && -z "${ALSOFT_DRIVERS:-}" ]]; then
  export ALSOFT_DRIVERS=null
fi
exec "$ROOT/build/contextsteer" "$@"
