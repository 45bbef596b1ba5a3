#!/usr/bin/env bash
# The hardening run: every unit and engine test built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the asan preset), then each fuzz target for a bounded time
# (fuzz/run.sh, FUZZ_SECONDS each, default 20). The tests run as tools/test.sh runs them: on a
# private Xvfb, with a home and TMPDIR of their own, checked for leftovers (the variables
# there apply here too). Extra arguments go to ctest.
#
# Sanitizer options (the asan test preset; engine tests set their own in tests/CMakeLists.txt):
# allocator_may_return_null=1, because the toolkit's image decoders try huge allocations for
# bogus image headers and handle the failure as the C library would report it; engine tests
# also run with detect_leaks=0, because the engine's and toolkit's own leaks at exit would
# drown ours; unit tests that make real views suppress the leaks the engine, its script engine
# and the font library keep until exit (tests/support/lsan.supp). Memory errors and undefined
# behaviour still stop the program
# (tests/engine/test_sanitizer.py checks that for the shell).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset asan
cmake --build --preset asan

. tools/display.sh
. tools/test_env.sh
ensure_display
private_test_env build/asan

failed=()
ctest --preset asan -j "$(nproc)" "$@" || failed+=("sanitizer tests")
fuzz/run.sh || failed+=("fuzzing")
check_leftovers || failed+=("leftovers")

if [ ${#failed[@]} -ne 0 ]; then
  echo "hardening: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "hardening: sanitizer tests and fuzzing passed"
