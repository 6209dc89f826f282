#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test
# through CTest (the window tests start and stop their own Xvfb servers).
# Exits non-zero when anything fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/install-deps.sh"

JOBS="$(nproc)"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build" -j"$JOBS"
ctest --test-dir "$ROOT/build" -j"$JOBS" --output-on-failure --timeout 600
