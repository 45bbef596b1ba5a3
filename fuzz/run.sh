#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each over its seed corpus for a
# bounded time. Fails when any target finds a crash, a leak or a broken check; the input that
# did it is kept in build/fuzz/artifacts/.
#   fuzz/run.sh [target...]      all targets when none is named
#   FUZZ_SECONDS=60 fuzz/run.sh  longer runs (default 20 s each)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
build=build/fuzz
corpus=fuzz/corpus

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORIX_FUZZ=ON -DVORIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vorix_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$corpus"/*/; do targets+=("$(basename "$dir")"); done
fi

artifacts="$build/artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$target"
  if [ ! -x "$exe" ] || [ ! -d "$corpus/$target" ]; then
    echo "fuzz: no target or seed corpus named $target" >&2
    failed+=("$target")
    continue
  fi
  # New inputs go to a scratch folder first; the seed corpus in the tree stays as it is.
  scratch=$(mktemp -d)
  echo "fuzz: $target for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$scratch" "$corpus/$target" \
      >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log" >&2
  fi
  grep -E '^stat::number_of_executed_units' "$build/$target.log" | sed "s/^/fuzz: $target /" || true
  rm -rf "$scratch"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
