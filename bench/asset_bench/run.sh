#!/usr/bin/env bash
# Builds and runs the asset benchmark: asset_bench/run.sh [build-dir] [rounds]. Without a
# display the web view part is skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
cmake --build "$build" --target asset_bench
"$build/bench/asset_bench/asset_bench" "${2:-2000}"
