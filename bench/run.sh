#!/usr/bin/env bash
# Builds the benchmark programs and runs every figure against the bare engine program, then
# the image's start-up against the executable run directly (bench/image_startup.py), then
# start-up over a slow network (bench/net_startup.py, where namespaces can be made):
#
#   bench/run.sh [build-dir] [rounds]        defaults: build/bench, 7
#
# Runs on an Xvfb display of its own, whatever DISPLAY says (tools/display.sh).
# Extra options for bench/run.py can go in BENCH_ARGS, e.g. BENCH_ARGS="--json out.json".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
rounds="${2:-7}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset default -B "$build")
fi
cmake --build "$build" --target bench

# A private Xvfb on a free display, checked to have started (tools/display.sh says which);
# VORIX_TEST_DISPLAY=:N measures on display :N instead.
. "$root/tools/display.sh"
ensure_display

# shellcheck disable=SC2086
python3 "$root/bench/run.py" --config "$build/bench/bench_config.json" --rounds "$rounds" \
  ${BENCH_ARGS:-}

# The image's size and start-up through the image against the executable directly.
cmake --build "$build" --target vorix_redirect_shell apprun_wrapped image_runtime
python3 "$root/bench/image_startup.py" --build "$build" --rounds "$rounds"

# Start-up over a 40 ms link with TLS and a looked-up name, in a namespace of its own (needs
# root or the right to make namespaces).
if unshare --net --mount true 2>/dev/null; then
  cmake --build "$build" --target vorix_release bare_shell
  python3 "$root/bench/net_startup.py" --shell "$build/src/vorix_release" \
    --bare "$build/bench/bare/bare_shell" --rounds "$(( rounds > 11 ? rounds : 11 ))"
fi
