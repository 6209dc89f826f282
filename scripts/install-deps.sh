#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build, the tests and the tools need.
# Only missing packages are installed. Works as root, or as a user with sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  liballegro5-dev liballegro-image5-dev liballegro-audio5-dev liballegro-acodec5-dev liballegro-ttf5-dev
  libtinyxml2-dev libimgui-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool x11-utils imagemagick
  # The Python module (python/) and its tests, for Debian's own /usr/bin/python3;
  # scripts/tune.py's search, its plots and its Slurm workers.
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
  python3-optuna python3-matplotlib
)
# Extra packages for the sanitizer and fuzzing runs of the test script.
if [[ "${CONTEXTSTEER_WITH_CLANG:-0}" == "1" ]]; then
  PACKAGES+=(clang libclang-rt-dev)
fi
# The plotting library of scripts/sweep-plot.py and scripts/bench_report.py
# (they call this script with the variable set when it is missing).
if [[ "${CONTEXTSTEER_WITH_PLOTS:-0}" == "1" ]]; then
  PACKAGES+=(python3-matplotlib)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
