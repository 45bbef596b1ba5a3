#!/usr/bin/env bash
# Sets up, builds and runs every test. Engine tests need a display: when none is set, a
# private Xvfb is started for the run and stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset default
cmake --build --preset default

. tools/display.sh
ensure_display

ctest --preset default -j "$(nproc)" "$@"
