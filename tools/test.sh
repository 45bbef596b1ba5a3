#!/usr/bin/env bash
# Sets up, builds and runs every test. The engine and bundle tests run on a private Xvfb
# (tools/display.sh), whatever DISPLAY says; the run has a home, XDG folders and TMPDIR of its
# own, and fails if it left anything in the user's home or /tmp (tools/test_env.sh).
#
#   VORIX_TEST_DISPLAY=:N         run on display :N instead of a private Xvfb
#   VORIX_TEST_LEFTOVERS=ignore   skip the check for leftovers
#   VORIX_TEST_LEFTOVERS=warn     name leftovers without failing
#
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset default
cmake --build --preset default

. tools/display.sh
. tools/test_env.sh
ensure_display
private_test_env build/default

status=0
ctest --preset default -j "$(nproc)" "$@" || status=$?
check_leftovers || status=1
exit "$status"
