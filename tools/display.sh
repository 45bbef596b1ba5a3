# Sourced by the test and benchmark scripts: starts a private Xvfb for the run, whatever
# DISPLAY says, and stops it when the script exits, so no test window reaches the user's
# screen. VORIX_TEST_DISPLAY=:N runs on display :N instead (to watch the tests, say).
#
# The display number is picked at random among the high ones and must have neither a lock file
# nor a socket: an X server removes its number's socket when it ends, so a number shared with a
# server in another network namespace would take this run's display away with it.
display_pid=""
stop_display() { [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null || true; }
ensure_display() {
  # A Wayland session's compositor is not the private display either.
  unset WAYLAND_DISPLAY
  if [ -n "${VORIX_TEST_DISPLAY:-}" ]; then
    export DISPLAY="$VORIX_TEST_DISPLAY"
    echo "display: using $DISPLAY (VORIX_TEST_DISPLAY)"
    return 0
  fi
  local attempt number
  for attempt in $(seq 1 50); do
    number=$((200 + RANDOM % 3000))
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    for _ in $(seq 1 100); do
      [ -S "/tmp/.X11-unix/X$number" ] && break
      kill -0 "$display_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X$number" ] && kill -0 "$display_pid" 2>/dev/null; then
      trap stop_display EXIT
      export DISPLAY=":$number"
      echo "display: started a private Xvfb on $DISPLAY"
      return 0
    fi
    stop_display
    display_pid=""
  done
  echo "display: could not start Xvfb" >&2
  return 1
}
